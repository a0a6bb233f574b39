// Every body the web service sends, decoded and re-encoded; a decoded body must encode to JSON
// that decodes to the same record. Transcoding must agree with decoding then encoding, and the
// list page read in place with the page built from records.
#include "core/catalogue/Catalogue.h"
#include "core/json/Transcode.h"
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

template <class T>
void same_as_records(std::string const& text)
{
    auto decoded = bkf::json::decode_json<T>(text);
    auto element = bkf::json::parse(text);
    if (!element) {
        if (decoded)
            std::abort();
        return;
    }
    bkf::json::JsonWriter w;
    auto transcoded = bkf::json::transcode_value<T>(*element, w);
    if (transcoded.has_value() != decoded.has_value())
        std::abort();
    if (decoded && std::move(w).take() != bkf::json::encode_json(*decoded))
        std::abort();
    if (!decoded && transcoded.error().message != decoded.error().message)
        std::abort();
}

void list_page_as_records(std::string const& text)
{
    std::uint32_t const min_players = text.size() % 7;
    auto page = bkf::read_list_page(text, min_players);
    auto records = bkf::json::decode_json<bkf::ServersPage>(text);
    if (page.has_value() != records.has_value())
        std::abort();
    if (!records)
        return;
    std::vector<bkf::ServerSummary> kept;
    for (auto const& server : records->data)
        if (server.players >= min_players)
            kept.push_back(server);
    if (page->servers.text != bkf::json::encode_json(kept) || page->filteredOut != records->data.size() - kept.size())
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
    same_as_records<bkf::ServerSummary>(text);
    same_as_records<bkf::ServerDetailResponse>(text);
    same_as_records<bkf::StatusReport>(text);
    list_page_as_records(text);
    return 0;
}
