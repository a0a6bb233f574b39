// Decoding and re-encoding a /v2/servers body of 500 servers, against a bare simdjson parse
// of the same body in the same run: through records, and the way list_servers reads a page
// (checked and written in place, filtered by players).

#include "core/catalogue/Catalogue.h"
#include "core/json/Record.h"
#include "core/json/ShortestDouble.h"
#include "core/records/ServerRecords.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

// Every value comes from the index alone, so each run measures the same text. The moduli mix the
// records: players is (i * 37) % 129, which gives 0 for the first record, 37 for the second and at
// most 128, the stated maxPlayers.
std::string make_servers_body(int count)
{
    std::string body =
        R"({"meta":{"totalPages":5,"currentPage":1,"totalServers":2500,"shownServers":500},)"
        R"("dataset":{"warming":false,"stale":false,"snapshotAgeSeconds":41.5,"lastCollectionAt":"2026-12-15T01:59:12Z",)"
        R"("serverCount":2500,"onlineServerCount":2310,"offlineServerCount":190},"data":[)";
    char const* const scenarios[] = {"Conflict - Everon", "Game Master - Arland", "Combat Ops - Kolguyev",
                                     "Capture & Hold - Montignac"};
    for (int i = 0; i < count; ++i) {
        char id[40];
        // The text is 36 characters and a terminator, which fits the 40. Record 1 gets
        // 10001eef-4f89-41d3-9a0c-000000019919. At 500 records the first group stays at eight
        // digits, so the ids keep the UUID shape.
        std::snprintf(id, sizeof id, "%08x-4f89-41d3-9a0c-%012x", 0x10000000 + i * 7919, i * 104729);
        std::string const scenario = scenarios[i % 4];
        // The comma goes before each record but the first, since JSON allows none after the last.
        body += i ? "," : "";
        body += R"({"id":")" + std::string(id) + R"(","name":"[EU] Brackenfield Community #)" + std::to_string(i)
            + R"( | Conflict | Discord.gg/brackenfield | Modded Hardcore","scenarioId":"{ECC61978EDCC2B5A}Missions/23_Campaign.conf",)"
              R"("scenarioName":")"
            + scenario + R"(","scenarioThumbnailUrl":"https://ar-gcp-cdn.bistudio.com/image/scenario-)" + std::to_string(i % 40)
            + R"(.jpg","gameVersion":"1.2.0.)" + std::to_string(70 + i % 9) + R"(","official":)"
            + (i % 17 == 0 ? "true" : "false") + R"(,"passwordProtected":)" + (i % 11 == 0 ? "true" : "false")
            + R"(,"battlEye":true,"crossPlay":)" + (i % 3 == 0 ? "true" : "false") + R"(,"players":)"
            + std::to_string((i * 37) % 129) + R"(,"maxPlayers":128,"queue":)" + std::to_string(i % 6)
            + R"(,"queueMax":20,"pingSiteId":"eu-west-)" + std::to_string(i % 4)
            + R"(","region":"EU","platform":"pc","platforms":["pc","xbox","psn"],)"
              R"("modCount":)"
            + std::to_string(i % 60)
            + R"(,"online":true,"firstSeen":"2025-03-01T10:00:00Z","lastSeen":"2026-12-15T01:58:40Z",)"
              R"("analytics":{"rank":)"
            + std::to_string(i + 1) + R"(,"overallScore":)" + std::to_string(90.0 - i * 0.1)
            + R"(,"activityScore":71.25,"reliabilityScore":98.5,"confidence":0.93},"joinUrl":null})";
    }
    body += "]}";
    return body;
}

std::string const& body()
{
    // Built on the first call and kept until exit; later calls hand out the same string.
    static std::string const b = make_servers_body(500);
    return b;
}

void BM_BareSimdjsonParse(benchmark::State& state)
{
    // One parser serves the whole loop, so its buffers are reused and the figure is mostly
    // parsing, not allocation.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto doc = parser.parse(body());
        benchmark::DoNotOptimize(doc.error());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_BareSimdjsonParse);

void BM_DecodeAndEncodeServersPage(benchmark::State& state)
{
    for (auto _ : state) {
        auto page = bkf::json::decode_json<bkf::ServersPage>(body());
        // Only the records are written back; the meta and dataset parts are decoded but not
        // encoded. The size passed is five quarters of the body, so 400 bytes would give 500.
        std::string out = bkf::json::encode_json(page->data, bkf::json::Layout::Compact, body().size() + body().size() / 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
    state.counters["body_bytes"] = static_cast<double>(body().size());
}
BENCHMARK(BM_DecodeAndEncodeServersPage);

void BM_DecodeOnly(benchmark::State& state)
{
    for (auto _ : state) {
        auto page = bkf::json::decode_json<bkf::ServersPage>(body());
        benchmark::DoNotOptimize(page->data.data());
    }
}
BENCHMARK(BM_DecodeOnly);

void BM_EncodeOnly(benchmark::State& state)
{
    // Decoded once outside the loop, so that only the writing is timed.
    auto const page = bkf::json::decode_json<bkf::ServersPage>(body());
    for (auto _ : state) {
        std::string out = bkf::json::encode_json(page->data, bkf::json::Layout::Compact, body().size() + body().size() / 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeOnly);

void BM_ReadListPageInPlace(benchmark::State& state)
{
    // The padding call needs a string it may change, and body() is const and shared, so this
    // benchmark works on its own copy. Copy and padding are made before the loop and stay out of
    // the timing.
    std::string padded = body();
    bkf::json::reserve_parse_padding(padded);
    for (auto _ : state) {
        auto page = bkf::read_list_page(padded, 5);
        benchmark::DoNotOptimize(page->servers.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_ReadListPageInPlace);

// The doubles of a reply (scores and ages with a few decimals, and some with many), written by
// the writer's own shortest form against std::to_chars, which gives the same text.
std::vector<double> const& reply_doubles()
{
    // Holds 4 * 4096 = 16384 values, made once and read by both double benchmarks, so their rates
    // compare directly.
    static std::vector<double> const values = [] {
        std::vector<double> out;
        for (int i = 0; i < 4096; ++i) {
            // Falls below zero from i = 901 and ends near -319.5, so negative numbers are written
            // too.
            out.push_back(90.0 - i * 0.1);
            out.push_back(71.25 + (i % 8) * 0.5);
            out.push_back(41.5 + i);
            // One in sixteen is a fraction with a long expansion, such as 1/3 at i = 0 and 1/19 at
            // i = 16; the others are the short 0.93.
            out.push_back(i % 16 == 0 ? 1.0 / (i + 3) : 0.93);
        }
        return out;
    }();
    return values;
}

void BM_DoublesShortestForm(benchmark::State& state)
{
    char buffer[bkf::json::kShortestDoubleRoom];
    for (auto _ : state)
        for (double value : reply_doubles())
            benchmark::DoNotOptimize(bkf::json::write_shortest_double(buffer, value));
    // Counts single doubles, 16384 for each pass of the outer loop, not passes.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * reply_doubles().size()));
}
BENCHMARK(BM_DoublesShortestForm);

void BM_DoublesToChars(benchmark::State& state)
{
    char buffer[bkf::json::kShortestDoubleRoom];
    // The same loop and buffer size as the benchmark above, so the difference lies in the
    // conversion.
    for (auto _ : state)
        for (double value : reply_doubles())
            benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * reply_doubles().size()));
}
BENCHMARK(BM_DoublesToChars);

}  // namespace

// Defines main, which has to stand outside the unnamed namespace; it runs what the BENCHMARK lines
// registered during static initialisation.
BENCHMARK_MAIN();
