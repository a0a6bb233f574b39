/*
 * Pins down what decoding into the records accepts, fills in and refuses, along with the key order
 * and error texts that callers see. The tests build a JSON body, often around one valid id, decode
 * it, and check single members or the text that encoding gives back. Failures inside a server
 * entry are checked through a whole ServersPage, because one bad entry must refuse the page. Each
 * test decodes its own bodies and shares only the constant id.
 */
#include "core/records/AuxRecords.h"
#include "core/records/ServerRecords.h"

#include <gtest/gtest.h>

using namespace bkf;
using bkf::json::decode_json;
using bkf::json::encode_json;

namespace {

constexpr char const* kRecordId = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Gives the smallest entry that decodes, as id is the member a server cannot do without. Further
// members need their leading comma: with_id(R"(,"players":5)").
std::string with_id(std::string const& rest = "") { return std::string(R"({"id":")") + kRecordId + "\"" + rest + "}"; }

}  // namespace

TEST(ServerRecords, ListBodyNeedsDataAndDefaultsTheRest)
{
    EXPECT_FALSE(decode_json<ServersPage>(R"({"meta":{"totalPages":2}})").has_value());
    auto page = decode_json<ServersPage>(R"({"data":[]})");
    ASSERT_TRUE(page.has_value());
    // A missing meta is still there with zeros, while a missing dataset stays empty, so a reader
    // can tell that none was sent.
    EXPECT_EQ(page->meta.totalPages, 0u);
    EXPECT_FALSE(page->dataset.has_value());
}

TEST(ServerRecords, SummaryWithOnlyIdEncodesEveryKey)
{
    auto page = decode_json<ServersPage>("{\"data\":[" + with_id() + "]}");
    ASSERT_TRUE(page.has_value());
    // Comparing the whole text fixes the key order as well as the defaults. Absent optional
    // members are written as null and an absent list as [], so no key is ever left out of an
    // entry.
    EXPECT_EQ(
        encode_json(page->data.at(0)),
        std::string(R"({"id":")") + kRecordId
            + R"(","name":"","scenarioId":"","scenarioName":"","scenarioThumbnailUrl":null,"gameVersion":"",)"
              R"("official":false,"passwordProtected":false,"battlEye":false,"crossPlay":false,"players":0,)"
              R"("maxPlayers":0,"queue":0,"queueMax":0,"pingSiteId":null,"region":null,"platform":null,)"
              R"("platforms":[],"modCount":0,"online":false,"firstSeen":null,"lastSeen":null,"analytics":null,"joinUrl":null})");
}

TEST(ServerRecords, StrictTypesFailTheWholeBody)
{
    struct Case {
        std::string entry;
        char const* why;
    };
    // Each entry breaks one rule. 4294967296 is 2^32, one more than a u32 holds, and 1e3 is
    // refused although its value is whole, because the literal's form decides.
    Case const cases[] = {
        {R"({"name":"no id"})", "missing id"},
        {R"({"id":5})", "id of the wrong type"},
        {with_id(R"(,"players":-1)"), "negative"},
        {with_id(R"(,"players":1.5)"), "fraction"},
        {with_id(R"(,"players":null)"), "null for a non-optional"},
        {with_id(R"(,"players":4294967296)"), "beyond u32"},
        {with_id(R"(,"players":1e3)"), "exponent form is a float"},
        {with_id(R"(,"platforms":null)"), "null array"},
        {with_id(R"(,"official":"true")"), "string for a boolean"},
        {with_id(R"(,"name":"a","name":"b")"), "duplicated key"},
        {with_id(R"(,"analytics":{"rank":-3})"), "nested failure"},
    };
    for (auto const& c : cases) {
        // A valid entry goes first, so the page must be refused even though part of it has already
        // decoded.
        auto page = decode_json<ServersPage>("{\"data\":[" + with_id() + "," + c.entry + "]}");
        EXPECT_FALSE(page.has_value()) << c.why;
    }
    // Unknown keys of any type are ignored, even duplicated ones.
    EXPECT_TRUE(decode_json<ServersPage>("{\"data\":[" + with_id(R"(,"x":[1,{"y":null}],"x":2)") + "]}").has_value());
}

TEST(ServerRecords, AnalyticsNullAbsentOrPartial)
{
    auto decode = [](std::string const& rest) {
        auto page = decode_json<ServersPage>("{\"data\":[" + with_id(rest) + "]}");
        EXPECT_TRUE(page.has_value()) << rest;
        // An empty string after a failed decode contains none of the searched texts, so the
        // caller's check fails too, and the empty result is never dereferenced.
        return page ? encode_json(page->data.at(0)) : std::string();
    };
    EXPECT_NE(decode(R"(,"analytics":null)").find(R"("analytics":null)"), std::string::npos);
    EXPECT_NE(decode("").find(R"("analytics":null)"), std::string::npos);
    // One known score is enough for an object; the four others are written as null instead of
    // turning the whole of analytics into null.
    EXPECT_NE(
        decode(R"(,"analytics":{"rank":3})")
            .find(R"("analytics":{"rank":3,"overallScore":null,"activityScore":null,"reliabilityScore":null,"confidence":null})"),
        std::string::npos);
}

TEST(ServerRecords, ArrayFormTakesDefaultsForMissingTrailingValues)
{
    // Values go to members by position: true to warming, the third value 12.5 to
    // snapshotAgeSeconds. The list ends before serverCount, which keeps its 0.
    auto meta = decode_json<DatasetMeta>(R"([true, false, 12.5])");
    ASSERT_TRUE(meta.has_value());
    EXPECT_TRUE(meta->warming);
    EXPECT_EQ(meta->snapshotAgeSeconds, 12.5);
    EXPECT_EQ(meta->serverCount, 0u);
    EXPECT_FALSE(decode_json<DatasetMeta>(R"([true,false,1,null,1,2,3,4])").has_value());
    // A required member missing from the array form fails.
    EXPECT_FALSE(decode_json<ServerMod>("[]").has_value());
}

TEST(ServerRecords, DetailMembersInterleaveAndEncodeInOrder)
{
    // The keys are mixed on purpose: port, a detail member, comes before id, and mods stands
    // between id and name, so decoding cannot rely on the order of the body.
    std::string const body = std::string(R"({"server":{"port":2302,"id":")") + kRecordId
        + R"(","mods":[{"id":"59A3A6D5E1C7B2F4","sizeKnown":true,"size":1024}],"name":"N","host":"203.0.113.7"}})";
    auto detail = decode_json<ServerDetailResponse>(body);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->server.port, 2302);
    std::string const encoded = encode_json(detail->server);
    // joinUrl is the last key of a summary, so finding it before present shows that the summary's
    // keys are written ahead of the detail's.
    EXPECT_LT(encoded.find("\"joinUrl\""), encoded.find("\"present\""));
    // The counts stay 0 although the body lists a mod of 1024 bytes: decoding takes modSummary as
    // given, or its defaults, and does not work it out from mods.
    EXPECT_NE(encoded.find(R"("modSummary":{"count":0,"knownSize":0,"knownSizeText":null,"unresolvedCount":0})"),
              std::string::npos);
    // The summary taken out of a detail must encode without the keys that only the detail has.
    EXPECT_EQ(encode_json(detail->server.summary()).find("\"present\""), std::string::npos);

    auto without_mods = decode_json<ServerDetailResponse>("{\"server\":" + with_id() + "}");
    ASSERT_TRUE(without_mods.has_value());
    EXPECT_TRUE(without_mods->server.mods.empty());
    // A list may be left out but not be null. The port fails because 70000 is above 65535, and the
    // empty object because server itself is required.
    EXPECT_FALSE(decode_json<ServerDetailResponse>("{\"server\":" + with_id(R"(,"mods":null)") + "}").has_value());
    EXPECT_FALSE(decode_json<ServerDetailResponse>("{\"server\":" + with_id(R"(,"port":70000)") + "}").has_value());
    EXPECT_FALSE(decode_json<ServerDetailResponse>("{}").has_value());
}

TEST(ServerRecords, QueryDefaultsAndStrictNames)
{
    auto q = decode_json<ServerQuery>("{}");
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->search, "");
    EXPECT_EQ(q->sort, ServerSort::Players);
    EXPECT_FALSE(q->region || q->platform || q->official || q->hasMods || q->battleye || q->locked);
    EXPECT_FALSE(q->includeOffline);
    EXPECT_EQ(q->minPlayers, 0u);
    // Pages count from 1, so the default asks for the first page.
    EXPECT_EQ(q->page, 1u);
    EXPECT_EQ(q->perPage, 100u);

    // Names match by exact case: Players is refused although players is the default. The message
    // lists the accepted names in order, so adding a sort name means changing the text expected
    // here.
    auto bad_sort = decode_json<ServerQuery>(R"({"sort":"Players"})");
    ASSERT_FALSE(bad_sort.has_value());
    EXPECT_EQ(bad_sort.error().message, "unknown variant `Players`, expected one of `players`, `name`, `newest`, `lastSeen`");
    EXPECT_FALSE(decode_json<ServerQuery>(R"({"platform":"switch"})").has_value());
    EXPECT_TRUE(decode_json<ServerQuery>(R"({"platform":"psn","sort":"lastSeen"})").has_value());
}

TEST(AuxRecords, DefaultsAndRequiredMembers)
{
    auto sites = decode_json<PingSitesResponse>("{}");
    ASSERT_TRUE(sites.has_value());
    EXPECT_TRUE(sites->sites.empty());
    // A site needs its id; a label alone does not make one.
    EXPECT_FALSE(decode_json<PingSitesResponse>(R"({"sites":[{"label":"x"}]})").has_value());
    auto one = decode_json<PingSitesResponse>(R"({"updated_at":"now","sites":[{"id":"eu"}]})");
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(encode_json(one->sites), R"([{"id":"eu","label":"","regionGroup":"","address":null}])");

    // A point needs its time t, and t is signed, so -5 is kept as it is.
    EXPECT_FALSE(decode_json<ServerHistory>(R"({"points":[{"avg":1}]})").has_value());
    auto history = decode_json<ServerHistory>(R"({"points":[{"t":-5,"cap":0}]})");
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->points.at(0).t, -5);

    // A missing now and an empty one both give the default FleetNow, and bare numbers under points
    // do not fail the body.
    for (char const* body : {"{}", R"({"now":{}})", R"({"now":{},"points":[1,2]})"}) {
        auto fleet = decode_json<FleetHistory>(body);
        ASSERT_TRUE(fleet.has_value()) << body;
        EXPECT_EQ(fleet->now, FleetNow{});
    }

    auto status = decode_json<StatusReport>("{}");
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->status || status->dataset);
    EXPECT_EQ(encode_json(ApiStatus{}), R"({"apiReachable":false,"dataset":null,"reportedStatus":null,"note":null})");
}

// A number beyond 64 bits or beyond double fails only a member that reads it: an f64 member
// takes any literal in double range, integer members keep their out-of-range error, and
// members the record does not read are skipped.
TEST(ServerRecords, NumbersBeyondSixtyFourBitsFailOnlyWhereRead)
{
    struct Case {
        std::string entry;
        std::string outcome;  // "ok", or the decoder's error
    };
    // The first two cases put the numbers under keys the record does not read. The others reach a
    // u32, an f64 and a string member, and each message quotes the literal digit for digit, not a
    // rounded double.
    Case const cases[] = {
        {with_id(R"(,"telemetry":100000000000000000000)"), "ok"},
        {with_id(R"(,"x":[-100000000000000000000,1e400,-1e400,1e-400,18446744073709551616])"), "ok"},
        {with_id(R"(,"players":100000000000000000000)"), "invalid value: integer `100000000000000000000`, expected u32"},
        {with_id(R"(,"analytics":{"rank":-18446744073709551617})"),
         "invalid value: integer `-18446744073709551617`, expected u32"},
        {with_id(R"(,"analytics":{"overallScore":1e400})"), "invalid value: floating point `1e400`, expected f64 (out of range)"},
        {with_id(R"(,"name":123456789012345678901234567890)"),
         "invalid type: integer `123456789012345678901234567890`, expected a string"},
    };
    for (auto const& c : cases) {
        auto page = decode_json<ServersPage>("{\"data\":[" + c.entry + "]}");
        EXPECT_EQ(page ? std::string("ok") : page.error().message, c.outcome) << c.entry;
    }
    auto scored =
        decode_json<ServersPage>("{\"data\":[" + with_id(R"(,"analytics":{"overallScore":100000000000000000000})") + "]}");
    ASSERT_TRUE(scored.has_value());
    // 100000000000000000000 is beyond 2^64 but exact as a double, so comparing for equality is
    // sound here.
    EXPECT_EQ(scored->data.at(0).analytics->overallScore, 1e20);
    // One below the smallest i64, -9223372036854775808.
    auto history = decode_json<ServerHistory>(R"({"points":[{"t":-9223372036854775809}]})");
    ASSERT_FALSE(history.has_value());
    EXPECT_EQ(history.error().message, "invalid value: integer `-9223372036854775809`, expected i64");

    // Malformed numbers still fail the document, and digits inside strings are left alone.
    for (std::string bad : {"[01]", "[1.]", "[-]", "[1e]", "[1e400x]", "[--1]", "[1.5e+]"})
        EXPECT_FALSE(json::parse(bad).has_value()) << bad;
    // The second string holds an escaped quote before 1e400. A scan for numbers that took that
    // quote for the string's end would treat the rest as a literal out of range.
    auto text = decode_json<std::vector<std::string>>(R"(["100000000000000000000","\"1e400",""])");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->at(0), "100000000000000000000");
}
