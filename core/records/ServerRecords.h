/*
 * Declares the structs for server lists, details, queries and result pages, with the key tables
 * that connect them to the JSON code. Decoding, encoding and transcoding walk the same fields
 * tuple, so its order fixes both the order of written keys and the positions in the array form; an
 * entry inserted in the middle shifts the later ones. Struct initialisers supply what a body
 * leaves out, and transcoding writes them too. ServerDetail extends ServerSummary in the struct
 * and in its tuple, through one shared function. A page holds either built records or an undecoded
 * Element, which limits how long that page may be used.
 */
#pragma once

// Records of the server catalogue: the service's list and detail bodies, the query the page
// sends to list_servers and the page list_servers returns.

#include "core/json/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bkf {

// Equality covers snapshotAgeSeconds and compares it exactly, so two values that differ only in an
// age of 12.0 against 12.5 are unequal.
struct DatasetMeta {
    bool warming = false;
    bool stale = false;
    double snapshotAgeSeconds = 0.0;
    std::optional<std::string> lastCollectionAt;
    std::uint64_t serverCount = 0;
    std::uint64_t onlineServerCount = 0;
    std::uint64_t offlineServerCount = 0;

    bool operator==(DatasetMeta const&) const = default;
};

// All members are optional so that a missing value stays distinct from a real 0 and is written
// back as null. {"rank":3} sets rank and leaves the other four empty.
struct ServerAnalytics {
    std::optional<std::uint32_t> rank;
    std::optional<double> overallScore;
    std::optional<double> activityScore;
    std::optional<double> reliabilityScore;
    std::optional<double> confidence;

    bool operator==(ServerAnalytics const&) const = default;
};

// Plain strings reject null and optional ones accept it: "name": null fails the record, while
// "region": null leaves region empty. The defaulted equality compares all members, the order of
// platforms and the nested analytics included, so a member type added here needs an equality
// operator of its own.
struct ServerSummary {
    std::string id;
    std::string name;
    std::string scenarioId;
    std::string scenarioName;
    std::optional<std::string> scenarioThumbnailUrl;
    std::string gameVersion;
    bool official = false;
    bool passwordProtected = false;
    bool battlEye = false;
    bool crossPlay = false;
    std::uint32_t players = 0;
    std::uint32_t maxPlayers = 0;
    std::uint32_t queue = 0;
    std::uint32_t queueMax = 0;
    std::optional<std::string> pingSiteId;
    std::optional<std::string> region;
    std::optional<std::string> platform;
    std::vector<std::string> platforms;
    std::uint32_t modCount = 0;
    bool online = false;
    std::optional<std::string> firstSeen;
    std::optional<std::string> lastSeen;
    std::optional<ServerAnalytics> analytics;
    std::optional<std::string> joinUrl;

    bool operator==(ServerSummary const&) const = default;
};

struct ServerActivity {
    std::uint32_t peak24h = 0;
    std::uint32_t avg24h = 0;
    std::uint32_t median24h = 0;
    std::uint32_t low24h = 0;
    std::uint32_t peak7d = 0;
    std::uint32_t samples24h = 0;
    std::optional<std::string> trackingSince;

    bool operator==(ServerActivity const&) const = default;
};

struct ServerModSummary {
    std::uint32_t count = 0;
    std::uint64_t knownSize = 0;
    std::optional<std::string> knownSizeText;
    std::uint32_t unresolvedCount = 0;

    bool operator==(ServerModSummary const&) const = default;
};

struct ServerMod {
    std::string id;
    std::string name;
    std::string version;
    std::uint64_t size = 0;
    std::optional<std::string> sizeText;
    bool sizeKnown = false;
    std::optional<std::string> modUrl;

    bool operator==(ServerMod const&) const = default;
};

// All members of a summary, then the detail's own nine.
struct ServerDetail : ServerSummary {
    bool present = false;
    std::optional<std::string> hostType;
    bool joinable = false;
    std::optional<std::string> host;
    // The width is the range check: 65535 is accepted, and 65536 is a decode error rather than a
    // wrapped 0. An absent key also leaves 0.
    std::uint16_t port = 0;
    std::uint32_t fps = 0;
    std::optional<ServerActivity> activity;
    // Unlike activity this is not optional: an absent key leaves zero counts, but null is an
    // error. Nothing here ties its count to the length of mods.
    ServerModSummary modSummary;
    std::vector<ServerMod> mods;

    // Returns a reference into this object, valid only as long as the detail lives. Encoding that
    // reference picks the ServerSummary traits and writes just the summary's keys, while encoding
    // the detail itself writes its own nine as well.
    ServerSummary const& summary() const { return *this; }
    bool operator==(ServerDetail const&) const = default;
};

struct ServerListMeta {
    std::uint32_t totalPages = 0;
    std::uint32_t currentPage = 0;
    std::uint32_t totalServers = 0;
    std::uint32_t shownServers = 0;
};

// A page of the service's list. The launcher reads the servers in place (Element) and passes
// them on without building records; the demo service and the tests build whole pages.
template <class Servers>
struct ServersPageOf {
    ServerListMeta meta;
    std::optional<DatasetMeta> dataset;
    // As an Element this member accepts any JSON value, so checking that it is an array falls to
    // the caller; as a vector, "data": 5 already fails while decoding. The Element points into the
    // parser's document, so it must be used up before the next parse on the same thread.
    Servers data;
};
using ServersPage = ServersPageOf<std::vector<ServerSummary>>;
using ServersPageFrame = ServersPageOf<json::Element>;

struct ServerDetailResponse {
    std::optional<DatasetMeta> dataset;
    ServerDetail server;
};

enum class ServerSort { Players, Name, Newest, LastSeen };
enum class ServerPlatform { Pc, Xbox, Psn };

// The initialisers are the query's defaults: {} means sort by Players, page 1 and 100 per page.
// Changing one changes what callers get when they leave the key out.
struct ServerQuery {
    std::string search;
    ServerSort sort = ServerSort::Players;
    std::optional<std::string> region;
    std::optional<ServerPlatform> platform;
    // Three states: empty when the key is absent or null, otherwise true or false. Test
    // has_value() before the value, or an unset filter reads the same as false.
    std::optional<bool> official;
    std::optional<bool> hasMods;
    std::optional<bool> battleye;
    std::optional<bool> locked;
    bool includeOffline = false;
    std::uint32_t minPlayers = 0;
    std::uint32_t page = 1;
    std::uint32_t perPage = 100;
};

// The servers text is written out unchanged, so whoever fills it must supply one complete JSON
// array. The "[]" replaces Encoded's own default of null, so an untouched page still carries an
// array. There is no decode_value for Encoded, so this record can be encoded but not decoded.
struct ServerListPage {
    // The kept servers, already encoded.
    json::Encoded<std::vector<ServerSummary>> servers{"[]"};
    std::uint32_t totalServers = 0;
    std::uint32_t totalPages = 0;
    std::uint32_t currentPage = 0;
    std::uint32_t filteredOut = 0;
    // Not optional here, unlike in ServersPageOf: an object is written even when the source page
    // had no dataset, and it then holds whatever default was left in place.
    DatasetMeta dataset;
};

}  // namespace bkf

namespace bkf::json {

using enum Requirement;

// A specialisation must be visible before any code that encodes or decodes its type, since the
// Record concept picks the overload by finding fields.
template <>
struct RecordTraits<DatasetMeta> {
    using R = DatasetMeta;
    static constexpr std::string_view name = "DatasetMeta";
    static constexpr auto fields = std::tuple{
        field<R>("warming", &R::warming),
        field<R>("stale", &R::stale),
        field<R>("snapshotAgeSeconds", &R::snapshotAgeSeconds),
        field<R>("lastCollectionAt", &R::lastCollectionAt),
        field<R>("serverCount", &R::serverCount),
        field<R>("onlineServerCount", &R::onlineServerCount),
        field<R>("offlineServerCount", &R::offlineServerCount),
    };
};

template <>
struct RecordTraits<ServerAnalytics> {
    using R = ServerAnalytics;
    static constexpr std::string_view name = "ServerAnalytics";
    static constexpr auto fields = std::tuple{
        field<R>("rank", &R::rank),
        field<R>("overallScore", &R::overallScore),
        field<R>("activityScore", &R::activityScore),
        field<R>("reliabilityScore", &R::reliabilityScore),
        field<R>("confidence", &R::confidence),
    };
};

// Builds the summary's entries for R, used with both ServerSummary and ServerDetail, so the two
// share keys and order. R is named in each field call because &ServerDetail::id has the type
// std::string ServerSummary::*; field converts it to a member pointer of R, so the entries can be
// applied to a ServerDetail directly.
template <class R>
constexpr auto server_summary_fields()
{
    return std::tuple{
        field<R>("id", &R::id, Required),
        field<R>("name", &R::name),
        field<R>("scenarioId", &R::scenarioId),
        field<R>("scenarioName", &R::scenarioName),
        field<R>("scenarioThumbnailUrl", &R::scenarioThumbnailUrl),
        field<R>("gameVersion", &R::gameVersion),
        field<R>("official", &R::official),
        field<R>("passwordProtected", &R::passwordProtected),
        field<R>("battlEye", &R::battlEye),
        field<R>("crossPlay", &R::crossPlay),
        field<R>("players", &R::players),
        field<R>("maxPlayers", &R::maxPlayers),
        field<R>("queue", &R::queue),
        field<R>("queueMax", &R::queueMax),
        field<R>("pingSiteId", &R::pingSiteId),
        field<R>("region", &R::region),
        field<R>("platform", &R::platform),
        field<R>("platforms", &R::platforms),
        field<R>("modCount", &R::modCount),
        field<R>("online", &R::online),
        field<R>("firstSeen", &R::firstSeen),
        field<R>("lastSeen", &R::lastSeen),
        field<R>("analytics", &R::analytics),
        field<R>("joinUrl", &R::joinUrl),
    };
}

template <>
struct RecordTraits<ServerSummary> {
    static constexpr std::string_view name = "ServerSummary";
    // {"id":"a"} is a sufficient body. Transcoding it still writes all 24 keys, the other 23 taken
    // from a default ServerSummary as empty text, false, 0, null or [].
    static constexpr auto fields = server_summary_fields<ServerSummary>();
};

template <>
struct RecordTraits<ServerActivity> {
    using R = ServerActivity;
    static constexpr std::string_view name = "ServerActivity";
    static constexpr auto fields = std::tuple{
        field<R>("peak24h", &R::peak24h),
        field<R>("avg24h", &R::avg24h),
        field<R>("median24h", &R::median24h),
        field<R>("low24h", &R::low24h),
        field<R>("peak7d", &R::peak7d),
        field<R>("samples24h", &R::samples24h),
        field<R>("trackingSince", &R::trackingSince),
    };
};

template <>
struct RecordTraits<ServerModSummary> {
    using R = ServerModSummary;
    static constexpr std::string_view name = "ServerModSummary";
    static constexpr auto fields = std::tuple{
        field<R>("count", &R::count),
        field<R>("knownSize", &R::knownSize),
        field<R>("knownSizeText", &R::knownSizeText),
        field<R>("unresolvedCount", &R::unresolvedCount),
    };
};

template <>
struct RecordTraits<ServerMod> {
    using R = ServerMod;
    static constexpr std::string_view name = "ServerMod";
    // A mod without id fails its whole mods array, and with it the detail that holds the array.
    static constexpr auto fields = std::tuple{
        field<R>("id", &R::id, Required), field<R>("name", &R::name),         field<R>("version", &R::version),
        field<R>("size", &R::size),       field<R>("sizeText", &R::sizeText), field<R>("sizeKnown", &R::sizeKnown),
        field<R>("modUrl", &R::modUrl),
    };
};

template <>
struct RecordTraits<ServerDetail> {
    using R = ServerDetail;
    // Its fields start with the summary's, as the page's type says.
    using Base = ServerSummary;
    static constexpr std::string_view name = "ServerDetail";
    // In the array form the summary takes positions 0 to 23 and the detail's own members 24 to 32,
    // so present is at 24. A field added to the summary moves them all up by one.
    static constexpr auto fields = std::tuple_cat(server_summary_fields<R>(),
                                                  std::tuple{
                                                      field<R>("present", &R::present),
                                                      field<R>("hostType", &R::hostType),
                                                      field<R>("joinable", &R::joinable),
                                                      field<R>("host", &R::host),
                                                      field<R>("port", &R::port),
                                                      field<R>("fps", &R::fps),
                                                      field<R>("activity", &R::activity),
                                                      field<R>("modSummary", &R::modSummary),
                                                      field<R>("mods", &R::mods),
                                                  });
};

template <>
struct RecordTraits<ServerListMeta> {
    using R = ServerListMeta;
    static constexpr std::string_view name = "ServerListMeta";
    static constexpr auto fields = std::tuple{
        field<R>("totalPages", &R::totalPages),
        field<R>("currentPage", &R::currentPage),
        field<R>("totalServers", &R::totalServers),
        field<R>("shownServers", &R::shownServers),
    };
};

template <class Servers>
struct RecordTraits<ServersPageOf<Servers>> {
    using R = ServersPageOf<Servers>;
    // Both page forms share this name, so their type and length errors read the same whichever one
    // was decoded.
    static constexpr std::string_view name = "ServersPage";
    // data is required because a default Element belongs to no parsed document and could not be
    // read. meta may be absent, which leaves its four counts at 0.
    static constexpr auto fields = std::tuple{
        field<R>("meta", &R::meta),
        field<R>("dataset", &R::dataset),
        field<R>("data", &R::data, Required),
    };
};

template <>
struct RecordTraits<ServerDetailResponse> {
    using R = ServerDetailResponse;
    static constexpr std::string_view name = "ServerDetailResponse";
    // Members are decoded in this order and the first failure ends the work, so a malformed
    // dataset is reported before a missing server. {"server":{}} fails too, on the summary's
    // required id.
    static constexpr auto fields = std::tuple{
        field<R>("dataset", &R::dataset),
        field<R>("server", &R::server, Required),
    };
};

template <>
struct EnumTraits<ServerSort> {
    // Matching is exact and case-sensitive: "lastSeen" decodes, while "lastseen" is an error that
    // lists the four accepted names. A new enumerator needs an entry here and a larger array size;
    // without an entry, enum_name finds nothing and returns an empty view.
    static constexpr std::array<std::pair<std::string_view, ServerSort>, 4> names = {{
        {"players", ServerSort::Players},
        {"name", ServerSort::Name},
        {"newest", ServerSort::Newest},
        {"lastSeen", ServerSort::LastSeen},
    }};
};

template <>
struct EnumTraits<ServerPlatform> {
    // This closed set applies to the query only. A summary's platform is free text and takes any
    // string, whereas here "Xbox" is rejected and "xbox" accepted.
    static constexpr std::array<std::pair<std::string_view, ServerPlatform>, 3> names = {{
        {"pc", ServerPlatform::Pc},
        {"xbox", ServerPlatform::Xbox},
        {"psn", ServerPlatform::Psn},
    }};
};

template <>
struct RecordTraits<ServerQuery> {
    using R = ServerQuery;
    static constexpr std::string_view name = "ServerQuery";
    // The key here is "battleye", but the summary's is "battlEye". Sending the summary's spelling
    // in a query raises no error: the key is skipped as unknown and the filter stays empty.
    static constexpr auto fields = std::tuple{
        field<R>("search", &R::search),
        field<R>("sort", &R::sort),
        field<R>("region", &R::region),
        field<R>("platform", &R::platform),
        field<R>("official", &R::official),
        field<R>("hasMods", &R::hasMods),
        field<R>("battleye", &R::battleye),
        field<R>("locked", &R::locked),
        field<R>("includeOffline", &R::includeOffline),
        field<R>("minPlayers", &R::minPlayers),
        field<R>("page", &R::page),
        field<R>("perPage", &R::perPage),
    };
};

template <>
struct RecordTraits<ServerListPage> {
    using R = ServerListPage;
    static constexpr std::string_view name = "ServerListPage";
    static constexpr auto fields = std::tuple{
        field<R>("servers", &R::servers),         field<R>("totalServers", &R::totalServers),
        field<R>("totalPages", &R::totalPages),   field<R>("currentPage", &R::currentPage),
        field<R>("filteredOut", &R::filteredOut), field<R>("dataset", &R::dataset),
    };
};

}  // namespace bkf::json
