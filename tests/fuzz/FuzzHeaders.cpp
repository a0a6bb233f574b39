// Retry-After values, base URL candidates, and bodies decoded with the charset a Content-Type
// names (the first line is the header, the rest the body).
#include "core/api/ApiClient.h"
#include "core/api/BaseUrl.h"
#include "core/api/RetryAfter.h"
#include "core/text/Utf8.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    (void)bkf::parse_retry_after(text);
    if (auto base = bkf::validate_base_url(text)) {
        if (!(base->starts_with("http://") || base->starts_with("https://")) || base->ends_with("/"))
            std::abort();
    }
    auto const newline = text.find('\n');
    if (newline != std::string_view::npos) {
        std::string const decoded =
            bkf::decode_body_text(std::string(text.substr(newline + 1)), std::string(text.substr(0, newline)));
        if (!bkf::text::is_valid_utf8(decoded))
            std::abort();
    }
    return 0;
}
