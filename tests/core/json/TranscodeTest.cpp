/*
 * Checks that JSON written straight from a parsed element matches, in text or in error message,
 * what decoding into records and encoding them again gives. Two helpers fold the outcome of each
 * path into one string, and the tests compare those strings for hand-written bodies and for
 * documents of the public suite. The last test holds read_list_page against the same record path,
 * for the servers it keeps, its counts and the bodies it refuses.
 */
#include "core/json/Transcode.h"
#include "core/catalogue/Catalogue.h"
#include "core/records/AuxRecords.h"
#include "core/records/ServerRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace bkf;
using namespace bkf::json;

namespace {

// "ok <json>" or "error <message>", so both paths compare in one assertion.
template <class T>
std::string via_records(std::string_view text)
{
    auto decoded = decode_json<T>(text);
    return decoded ? "ok " + encode_json(*decoded) : "error " + decoded.error().message;
}

template <class T>
std::string via_transcoding(std::string_view text)
{
    auto element = parse(text);
    // A body that does not parse takes the same "error " form as a failed transcoding, so
    // malformed text can be compared too.
    if (!element)
        return "error " + element.error().message;
    JsonWriter w;
    auto r = transcode_value<T>(*element, w);
    // The writer's text is taken only on success; whatever a failed transcoding had already
    // written is dropped with the writer.
    return r ? "ok " + std::move(w).take() : "error " + r.error().message;
}

// The quotes belong to the constant, so a case can put a bare value in the id's place: server("",
// "5") gives {"id":5}.
constexpr char const* kTranscodeId = R"("3f2504e0-4f89-11d3-9a0c-0305e82c3301")";

// The rest must bring its own leading comma, since it is pasted directly after the id:
// ,"players":5 ends up as a second member.
std::string server(std::string const& rest = "", char const* id = kTranscodeId)
{
    return std::string(R"({"id":)") + id + rest + "}";
}

}  // namespace

// Transcoding must write what decoding and encoding write, and fail with the same first error.
TEST(Transcode, AgreesWithDecodingThenEncoding)
{
    std::string const cases[] = {
        server(),
        server(
            R"(,"name":"Quoted \"name\" \u00e9\n","players":12,"maxPlayers":64,"platforms":["pc","xbox"],"analytics":{"rank":3,"overallScore":81.5})"),
        // Keys in another order, unknown keys of every type, members given as null.
        R"({"players":5,"extra":{"deep":[1,2,{"x":null}]},"name":"b","id":"x","analytics":null,"joinUrl":null,"other":1.5e300})",
        R"({"name":"no id"})",
        server(R"(,"name":"a","name":"b")"),
        server(R"(,"players":-1)"),
        server(R"(,"players":4294967296)"),
        server(R"(,"players":1.5)"),
        server(R"(,"players":null)"),
        server(R"(,"platforms":null)"),
        server(R"(,"platforms":["pc",3])"),
        server(R"(,"analytics":{"rank":-3})"),
        server(R"(,"analytics":{"overallScore":7,"confidence":18446744073709551615})"),
        server(R"(,"analytics":[1,2.5,3,4,0.93])"),
        server(R"(,"analytics":[1,2,3,4,5,6])"),
        server(R"(,"official":"true")"),
        server("", "5"),
        // The array form, short and too long.
        R"(["id-1","name"])",
        R"(["id-1","n","s","sn",null,"1.0",true,false,true,false,1,2,3,4,"eu","EU","pc",["pc"],5,true,"a","b",null,null,"extra"])",
        "[]",
        "null",
        "42",
        R"("text")",
    };
    int succeeded = 0;
    for (auto const& text : cases) {
        // The comparison adds 1 for a success and 0 for a failure; the total is checked after the
        // loop.
        succeeded += via_records<ServerSummary>(text).starts_with("ok ");
        EXPECT_EQ(via_transcoding<ServerSummary>(text), via_records<ServerSummary>(text)) << text;
        // The same case as the only element of a list, so an element's failure must also come out
        // of the list with an equal message.
        EXPECT_EQ(via_transcoding<std::vector<ServerSummary>>("[" + text + "]"),
                  via_records<std::vector<ServerSummary>>("[" + text + "]"))
            << text;
    }

    // Agreement alone would also hold if both paths refused everything. The six are the first
    // three objects, the two whose analytics values fit (the largest unsigned 64-bit confidence
    // and the five-value array) and the short array ["id-1","name"]. The long array fails because
    // it has 25 values for 24 members.
    EXPECT_EQ(succeeded, 6);

    std::string const details[] = {
        server(R"(,"port":2001,"mods":[{"id":"59A30","name":"RHS","size":1048576,"sizeKnown":true}],"activity":{"peak24h":40})"),
        server(R"(,"port":70000)"),
        server(R"(,"mods":[{"name":"no id"}])"),
        server(R"(,"modSummary":null)"),
    };
    for (auto const& text : details)
        EXPECT_EQ(via_transcoding<ServerDetail>(text), via_records<ServerDetail>(text)) << text;
    // Pins one detail body as a success, since the loop above would be content with two equal
    // errors.
    EXPECT_TRUE(via_records<ServerDetail>(details[0]).starts_with("ok ")) << via_records<ServerDetail>(details[0]);
    for (auto const& text :
         {std::string(R"({"minPlayers":3,"sort":"name","platform":"xbox"})"), std::string(R"({"sort":"Players"})")})
        EXPECT_EQ(via_transcoding<ServerQuery>(text), via_records<ServerQuery>(text)) << text;
}

// Every document of the public suite that parses goes through both paths for a few records.
TEST(Transcode, AgreesOnThePublicTestSuite)
{
    // The macro has to name the suite's root folder; a machine without the suite skips the test
    // instead of failing it.
    std::filesystem::path const folder = std::filesystem::path(BKF_JSON_TEST_SUITE) / "test_parsing";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "JSONTestSuite not found at " << folder;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        // Binary mode keeps the bytes as they are; text mode on Windows would turn CRLF into LF
        // before the parser sees it.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string const text = buffer.str();
        if (!parse(text))
            continue;
        // The three targets accept different shapes: a record, a list of strings, and a lone
        // number or null. A document that one refuses at its first value can get further in
        // another.
        EXPECT_EQ(via_transcoding<ServerSummary>(text), via_records<ServerSummary>(text)) << entry.path();
        EXPECT_EQ(via_transcoding<std::vector<std::string>>(text), via_records<std::vector<std::string>>(text)) << entry.path();
        EXPECT_EQ(via_transcoding<std::optional<double>>(text), via_records<std::optional<double>>(text)) << entry.path();
    }
}

// The list page keeps the servers with enough players, in order, exactly as the records would be
// encoded; one bad server, kept or not, fails the whole body.
TEST(Transcode, ListPageFiltersAndFailsAsAWhole)
{
    std::string const body =
        R"({"meta":{"totalPages":3,"currentPage":2,"totalServers":250},"dataset":{"onlineServerCount":7},"data":[)"
        + server(R"(,"name":"a","players":4)") + "," + server(R"(,"name":"b","players":5)") + ","
        + server(R"(,"name":"c","players":40,"analytics":{"rank":1})") + "]}";
    auto const records = decode_json<ServersPage>(body);
    ASSERT_TRUE(records.has_value());
    // The bound is inclusive. With 4, 5 and 40 players, 0 keeps all three servers, 5 keeps two, 6
    // keeps one and 100 keeps none, so filteredOut goes 0, 1, 2, 3.
    for (std::uint32_t min_players : {0u, 5u, 6u, 100u}) {
        auto page = read_list_page(body, min_players);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        std::vector<ServerSummary> kept;
        for (auto const& s : records->data)
            if (s.players >= min_players)
                kept.push_back(s);
        EXPECT_EQ(page->servers.text, encode_json(kept)) << min_players;
        EXPECT_EQ(page->filteredOut, records->data.size() - kept.size());
        // The totals repeat the body's meta and do not shrink with the filter.
        EXPECT_EQ(page->totalServers, 250u);
        EXPECT_EQ(page->totalPages, 3u);
        EXPECT_EQ(page->currentPage, 2u);
        EXPECT_EQ(page->dataset.onlineServerCount, 7u);
    }

    // With a minimum of 10, the first bad server would be filtered out and the second kept, yet
    // both must fail the body. The last two are a list whose id is a number and a value that is no
    // record at all.
    for (std::string const& bad :
         {server(R"(,"players":1,"queue":-1)"), server(R"(,"players":90,"name":7)"), std::string("[1]"), std::string("7")}) {
        // A good server that passes the filter comes first, so the failure arrives after one has
        // already been accepted.
        std::string const text = R"({"data":[)" + server(R"(,"players":50)") + "," + bad + "]}";
        EXPECT_FALSE(read_list_page(text, 10).has_value()) << bad;
        EXPECT_FALSE(decode_json<ServersPage>(text).has_value()) << bad;
    }
    // Three refusals of the body itself: data that is not a list, data missing, and text after the
    // closing brace.
    EXPECT_FALSE(read_list_page(R"({"data":{}})", 0).has_value());
    EXPECT_FALSE(read_list_page(R"({"meta":{}})", 0).has_value());
    EXPECT_FALSE(read_list_page(R"({"data":[]} x)", 0).has_value());
    // The page given by position: meta, then a null dataset, then the servers. Inside meta the
    // third value is totalServers.
    auto const array_form = read_list_page(R"([[1,1,250],null,[)" + server() + "]]", 0);
    ASSERT_TRUE(array_form.has_value());
    EXPECT_EQ(array_form->totalServers, 250u);
}
