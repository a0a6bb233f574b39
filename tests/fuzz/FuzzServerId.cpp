// The server-id rule and its quoting; the message must be valid UTF-8 between quotes.
#include "core/ServerId.h"
#include "core/text/Utf8.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto id = bkf::parse_server_id(text);
    if (id) {
        if (!bkf::is_valid_server_id(*id) || *id != bkf::text::ascii_lower(*id))
            std::abort();
        return 0;
    }
    std::string const message = id.error().text();
    if (!bkf::text::is_valid_utf8(message) || !message.ends_with("\")"))
        std::abort();
    return 0;
}
