// Retry-After values and base URL candidates.
#include "core/api/BaseUrl.h"
#include "core/api/RetryAfter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    (void)bkf::parse_retry_after(text);
    if (auto base = bkf::validate_base_url(text)) {
        if (!(base->starts_with("http://") || base->starts_with("https://")) || base->ends_with("/"))
            std::abort();
    }
    return 0;
}
