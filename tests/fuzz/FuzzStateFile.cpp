// The state file: whatever decodes, normalised and written back, must read back as the same
// state, with every stored name within its bound.
#include "core/state/StateStore.h"
#include "core/text/Utf8.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    if (!bkf::text::is_valid_utf8(text))
        return 0;
    auto decoded = bkf::json::decode_json<bkf::LocalState>(text);
    if (!decoded)
        return 0;
    bkf::normalize_state(*decoded);
    for (auto const& recent : decoded->recents)
        if (recent.name.size() > bkf::kMaxStoredNameBytes || !bkf::text::is_valid_utf8(recent.name))
            std::abort();
    for (auto const& record : decoded->history)
        if (record.serverName.size() > bkf::kMaxStoredNameBytes || !bkf::text::is_valid_utf8(record.serverName))
            std::abort();
    auto again = bkf::json::decode_json<bkf::LocalState>(bkf::serialise_state(*decoded));
    if (!again || !(*again == *decoded))
        std::abort();
    return 0;
}
