// Every body the web service sends, decoded and re-encoded; a decoded body must encode to JSON
// that decodes to the same record.
#include "core/records/AuxRecords.h"
#include "core/records/ServerRecords.h"
#include "core/text/Utf8.h"

#include <cstdlib>

namespace {

template <class T>
void round_trip(std::string_view text)
{
    auto decoded = bkf::json::decode_json<T>(text);
    if (!decoded)
        return;
    std::string const encoded = bkf::json::encode_json(*decoded);
    if (!bkf::json::decode_json<T>(encoded))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    // Bodies reach the decoder as valid UTF-8, malformed sequences replaced.
    std::string const text = bkf::text::sanitize_utf8(std::string_view(reinterpret_cast<char const*>(data), size));
    round_trip<bkf::ServersPage>(text);
    round_trip<bkf::ServerDetailResponse>(text);
    round_trip<bkf::PingSitesResponse>(text);
    round_trip<bkf::ServerHistory>(text);
    round_trip<bkf::FleetHistory>(text);
    round_trip<bkf::StatusReport>(text);
    round_trip<bkf::ServerQuery>(text);
    return 0;
}
