/*
 * Builds made-up game servers and their population histories out of fixed word lists and a seeded
 * number generator. generate_fleet lays out the ping sites, then a shared pool of mods, then the
 * servers, drawing from one Random stream, so the order of the draws is part of the result.
 * history_for keeps no state between calls: it takes the id, player counts and online flag of a
 * finished server and seeds a generator of its own. The current time comes in as an argument to
 * both, which lets a caller repeat a result exactly within the same build.
 */
#include "tools/demo/Fleet.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace bkf::demo {

namespace {

// SplitMix64: the state is a plain counter and the output a scrambled copy of it, so any seed
// works, zero included. Copying a Random forks the stream, which is why helpers such as uuid take
// it by reference.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        // The added constant is odd, so the state passes through all 2^64 values before it
        // repeats. Unsigned overflow simply wraps here.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be zero. The percentage tests below rely on this: below(100) <
    // 85 holds for 85 of the 100 results.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // can be 0 but stays below 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    template <class T, std::size_t N>
    T const& pick(std::array<T, N> const& items)
    {
        return items[below(N)];
    }
};

// The three site lists are parallel: one index must name the same site in each, so insert or
// reorder entries in all of them together. A list left shorter than its declared size still
// compiles and ends in null pointers.
constexpr std::array<char const*, 20> kSiteIds = {"eu-fra", "eu-ams", "eu-lon", "eu-par", "eu-waw", "eu-sto", "eu-mad",
                                                  "eu-mil", "us-nyc", "us-chi", "us-dal", "us-lax", "us-sea", "ca-tor",
                                                  "br-sao", "au-syd", "sg-sin", "jp-tok", "za-jnb", "in-bom"};
constexpr std::array<char const*, 20> kSiteLabels = {
    "Frankfurt", "Amsterdam",   "London",  "Paris",   "Warsaw",    "Stockholm", "Madrid",    "Milan", "New York",     "Chicago",
    "Dallas",    "Los Angeles", "Seattle", "Toronto", "São Paulo", "Sydney",    "Singapore", "Tokyo", "Johannesburg", "Mumbai"};
constexpr std::array<char const*, 20> kSiteGroups = {
    "Europe",        "Europe",        "Europe",        "Europe",        "Europe",        "Europe",        "Europe",
    "Europe",        "North America", "North America", "North America", "North America", "North America", "North America",
    "South America", "Oceania",       "Asia",          "Asia",          "Africa",        "Asia"};

struct Scenario {
    char const* id;
    char const* name;
};
constexpr std::array<Scenario, 10> kScenarios = {{
    {"{ECC61978EDCC2B5A}Missions/23_Campaign.conf", "Conflict - Everon"},
    {"{C41618FD18E9D714}Missions/23_Campaign_Arland.conf", "Conflict - Arland"},
    {"{59AD59368755F41A}Missions/21_GM_Eden.conf", "Game Master - Everon"},
    {"{2BBBE828037C6F4B}Missions/22_GM_Arland.conf", "Game Master - Arland"},
    {"{DAA03C6E4A2A0F53}Missions/CombatOps_Everon.conf", "Combat Ops - Everon"},
    {"{DFAC5FABD11F2390}Missions/26_CombatOpsEveron.conf", "Combat Ops - Arland"},
    {"{3F2E005F43DBD2F8}Missions/CAH_Briars_Coast.conf", "Capture & Hold: Briars"},
    {"{F1A1BEA67132113E}Missions/CAH_Castle.conf", "Capture & Hold: Montfort Castle"},
    {"{BB5345C22DD2B655}Missions/Kolguyev_Conflict.conf", "Conflict - Kolguyev"},
    {"{6EA2E454519E5869}Missions/Tutorial.conf", "Training"},
}};

// The declared sizes of these lists bound the draws in generate_fleet. Changing a size changes the
// picks made from that list for a given seed.
constexpr std::array<char const*, 16> kTags = {"[EU]", "[US]", "[DE]", "[FR]", "[UK]", "[PL]", "[AU]", "[NL]",
                                               "[CZ]", "[ES]", "[BR]", "[JP]", "[RU]", "[IT]", "[SE]", "[CA]"};
constexpr std::array<char const*, 24> kWords = {"Iron",     "Wolves",    "Tactical", "Brotherhood", "Phantom",   "Delta",
                                                "Vanguard", "Outpost",   "Ravens",   "Echo",        "Frontline", "Spartan",
                                                "Northern", "Grizzly",   "Sierra",   "Kodiak",      "Falcon",    "Bastion",
                                                "Nomad",    "Arrowhead", "Shadow",   "Granite",     "Harbour",   "Everon"};
constexpr std::array<char const*, 12> kStyles = {"Conflict", "Milsim", "Casual",   "Hardcore", "PvE", "Realism",
                                                 "Vanilla+", "Modded", "Training", "Events",   "RHS", "Semi-Realism"};
constexpr std::array<char const*, 8> kExtras = {"| discord.gg/ironwolves", "| 24/7",          "| No Respawn",     "| Fresh Wipe",
                                                "| Beginners welcome",     "| Active admins", "| Voice required", ""};
constexpr std::array<char const*, 28> kModWords = {
    "RHS",         "Status Quo", "ACE",        "Medical",   "Weapons",   "Vehicles",    "Core",
    "Animations",  "Enhanced",   "Sounds",     "Uniforms",  "M1 Abrams", "Helicopters", "UI",
    "Map",         "Radio",      "Ballistics", "Gear",      "Optics",    "Backpacks",   "Night Vision",
    "Suppressors", "Flags",      "Loadouts",   "Buildings", "Trenches",  "Artillery",   "Drones"};

// Upper-case hex of exactly the given number of digits: short values are padded with zeros and
// long ones keep their low digits, so 0x1A with 3 digits gives 01A and 0x12345 gives 345. The
// buffer limits digits to 23.
std::string hex(std::uint64_t v, int digits)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
    return std::string(buf).substr(std::string(buf).size() - static_cast<std::size_t>(digits));
}

// Lays two draws out as a version 4 UUID. The literal 4 is the version, and 0x8000 over 14 random
// bits holds the fourth group between 8000 and bfff, the variant the format requires.
std::string uuid(Random& r)
{
    std::uint64_t a = r.next(), b = r.next();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08llx-%04llx-4%03llx-%04llx-%012llx", static_cast<unsigned long long>(a >> 32),
                  static_cast<unsigned long long>((a >> 16) & 0xFFFF), static_cast<unsigned long long>(a & 0xFFF),
                  static_cast<unsigned long long>(0x8000 | (b >> 48 & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

// Units are powers of 1024 and the largest that fits is used: 1536 MB reads as 1.5 GB, and 65536
// bytes as 64 KB.
std::string size_text(std::uint64_t bytes)
{
    char buf[32];
    if (bytes >= 1ull << 30)
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
    else if (bytes >= 1ull << 20)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    else
        std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(bytes) / 1024);
    return buf;
}

// Every address lies in 127.0.0.0/8: this machine answers them, so a launcher pointed at the
// demo shows live pings, and nothing leaves the machine.
std::string loopback_address(std::uint64_t n)
{
    // Splits n into three mixed-radix digits, so addresses differ for 3 * 256 * 254 = 195072
    // consecutive values before they repeat. The last part stays within 1 to 254. For n = 200 the
    // parts are 3, 66 and 1.
    return "127." + std::to_string(1 + n % 3) + "." + std::to_string((n / 3) % 256) + "." + std::to_string(1 + (n / 768) % 254);
}

// Formats Unix seconds as UTC, which the closing Z promises; a local-time conversion here would
// make the text wrong.
std::string iso_time(std::int64_t unix)
{
    std::time_t t = unix;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

// The count only bounds the server loop, so a smaller fleet is the beginning of a larger one with
// the same seed and time. A draw added or removed inside the loop shifts whatever is drawn after
// it.
Fleet generate_fleet(std::uint64_t seed, std::size_t count, std::int64_t now_unix)
{
    Random r{seed};
    Fleet fleet;
    for (std::size_t i = 0; i < kSiteIds.size(); ++i)
        fleet.sites.push_back(PingSite{kSiteIds[i], kSiteLabels[i], kSiteGroups[i], loopback_address(200 + i)});

    // Servers pick from this pool instead of inventing mods, so a mod id carries the same name,
    // version and size wherever it appears.
    struct Mod {
        std::string id, name, version;
        std::uint64_t size;
        bool known;
    };
    std::vector<Mod> mods;
    for (int m = 0; m < 300; ++m) {
        std::string name = std::string(kModWords[r.below(kModWords.size())]) + " " + kModWords[r.below(kModWords.size())];
        // Seven in ten mods fall between 64 KB and about 900 MB, the rest between 1 MB and about 6
        // GB. The ull suffix matters: 6 << 30 does not fit in an int.
        std::uint64_t const size =
            (r.below(100) < 70) ? (r.next() % (900ull << 20)) + (64 << 10) : (r.next() % (6ull << 30)) + (1 << 20);
        mods.push_back({hex(r.next(), 16), std::move(name), "1." + std::to_string(r.below(9)) + "." + std::to_string(r.below(40)),
                        size, r.below(100) < 92});
    }

    std::int64_t const base_time = now_unix;
    for (std::size_t i = 0; i < count; ++i) {
        DemoServer s;
        ServerDetail& d = s.detail;
        d.id = uuid(r);
        auto const& scenario = kScenarios[r.below(kScenarios.size())];
        d.name = std::string(kTags[r.below(kTags.size())]) + " " + kWords[r.below(kWords.size())] + " "
            + kWords[r.below(kWords.size())] + " | " + kStyles[r.below(kStyles.size())] + " " + kExtras[r.below(kExtras.size())];
        while (!d.name.empty() && d.name.back() == ' ')
            d.name.pop_back();
        d.scenarioId = scenario.id;
        d.scenarioName = scenario.name;
        if (r.below(100) < 85)
            d.scenarioThumbnailUrl = "https://thumbnails.invalid/scenario/" + hex(r.next(), 16) + ".jpg";
        d.gameVersion = "1.4.0." + std::to_string(40 + r.below(3));
        d.official = r.below(100) < 3;
        d.passwordProtected = r.below(100) < 12;
        d.battlEye = r.below(100) < 80;
        d.crossPlay = r.below(100) < 45;
        // 64 is listed twice to make it twice as likely as any other size.
        d.maxPlayers = std::array<std::uint32_t, 6>{32, 48, 64, 64, 96, 128}[r.below(6)];
        // The exponent pulls the even draw towards zero, so most servers are sparsely filled: a
        // draw of 0.5 becomes about 0.218, which on 64 slots gives 13 players after truncation.
        double const popularity = std::pow(r.unit(), 2.2);
        d.online = r.below(100) < 93;
        d.players = d.online ? static_cast<std::uint32_t>(popularity * d.maxPlayers) : 0;
        d.queueMax = d.maxPlayers >= 64 ? 20 : 10;
        d.queue = d.players == d.maxPlayers ? r.below(d.queueMax + 1) : 0;
        // One index supplies both the ping site and the region, so the two cannot disagree.
        std::size_t const site = r.below(kSiteIds.size());
        d.pingSiteId = kSiteIds[site];
        d.region = kSiteGroups[site];
        // A single roll is tested against rising bounds, so each share is the gap between
        // neighbours: 55, 25, 12, 5 and 3 percent. A roll of 60 fails the first test and lands in
        // the second branch.
        std::uint32_t const platform_roll = r.below(100);
        if (platform_roll < 55) {
            d.platform = "pc";
            d.platforms = {"pc"};
        } else if (platform_roll < 80) {
            d.platform = "pc";
            d.platforms = {"pc", "xbox"};
        } else if (platform_roll < 92) {
            d.platform = "pc";
            d.platforms = {"pc", "xbox", "psn"};
        } else if (platform_roll < 97) {
            d.platform = "xbox";
            d.platforms = {"xbox"};
        } else {
            d.platform = "psn";
            d.platforms = {"psn", "xbox"};
        }
        // About a third of servers have no mods. For the others the inner roll picks the upper
        // bound first: 1 to 25 mods in four cases out of five, otherwise 1 to 110.
        std::uint32_t const mod_count = r.below(100) < 35 ? 0 : 1 + r.below(r.below(100) < 80 ? 25 : 110);
        std::vector<std::size_t> picked;
        // Draws are independent, so an index can come up twice; a repeat is listed and counted
        // again, which keeps modCount equal to the length of the list.
        for (std::uint32_t m = 0; m < mod_count; ++m)
            picked.push_back(r.below(static_cast<std::uint32_t>(mods.size())));
        std::uint64_t known_size = 0;
        std::uint32_t unresolved = 0;
        for (auto index : picked) {
            Mod const& mod = mods[index];
            ServerMod sm;
            sm.id = mod.id;
            sm.name = mod.name;
            sm.version = mod.version;
            sm.sizeKnown = mod.known;
            // A mod of unknown size adds to the unresolved count instead of the total, and its
            // size fields keep their defaults.
            if (mod.known) {
                sm.size = mod.size;
                sm.sizeText = size_text(mod.size);
                known_size += mod.size;
            } else {
                ++unresolved;
            }
            sm.modUrl = "https://workshop.invalid/mod/" + mod.id;
            d.mods.push_back(std::move(sm));
        }
        d.modCount = mod_count;
        // The total has no text when known_size is zero. Pool sizes start at 64 KB, so zero means
        // that no picked mod had a known size.
        d.modSummary =
            ServerModSummary{mod_count, known_size, known_size ? std::optional(size_text(known_size)) : std::nullopt, unresolved};
        // Ranks double as seconds into a window of 40000000 seconds that ends at base_time, so
        // sorting by rank matches sorting by the dates formed from it below.
        s.first_seen_rank = r.next() % 40000000;
        // Offline ranks stay under 40000000, so an online server sorts as more recently seen than
        // any offline one.
        s.last_seen_rank = d.online ? 40000000 + r.below(300) : r.next() % 40000000;
        d.firstSeen = iso_time(base_time - 40000000 + static_cast<std::int64_t>(s.first_seen_rank));
        d.lastSeen = iso_time(base_time + static_cast<std::int64_t>(s.last_seen_rank) - 40000000);
        // About one server in ten is left without analytics. The braces evaluate the draws from
        // left to right.
        if (r.below(100) < 90)
            d.analytics = ServerAnalytics{static_cast<std::uint32_t>(i + 1), 40 + r.unit() * 60, r.unit() * 100,
                                          60 + r.unit() * 40, 0.5 + r.unit() * 0.5};
        // 4096 is 16 cubed, so the draw covers exactly the three hex digits asked for.
        if (r.below(100) < 20)
            d.joinUrl = "https://discord.gg/" + std::string(kWords[r.below(kWords.size())]) + hex(r.below(4096), 3);
        d.present = d.online;
        d.hostType = r.below(100) < 70 ? std::optional<std::string>("dedicated") : std::optional<std::string>("community");
        d.joinable = d.online && !d.passwordProtected;
        d.host = loopback_address(i);
        d.port = static_cast<std::uint16_t>(2001 + r.below(40));
        d.fps = d.online ? 20 + r.below(41) : 0;
        // Multiplying before dividing keeps the integer fractions useful for small counts: 40
        // players give 30, 26 and 10, and 3 players still give 2 for three quarters. The two
        // values with a random surplus are capped at maxPlayers.
        d.activity = ServerActivity{std::min(d.maxPlayers, d.players + r.below(20)),
                                    d.players * 3 / 4,
                                    d.players * 2 / 3,
                                    d.players / 4,
                                    std::min(d.maxPlayers, d.players + r.below(40)),
                                    288,
                                    iso_time(base_time - 9000000)};
        // d refers into s, so neither may be read after this move.
        fleet.servers.push_back(std::move(s));
    }
    // Ranks follow the service's own ranking: most populated first.
    return fleet;
}

ServerHistory history_for(DemoServer const& server, std::string const& range, std::int64_t now_unix)
{
    struct Shape {
        char const* range;
        int points;
        std::int64_t step;
        char const* bucket;
    };
    // Points times step spans the named range, for example 72 * 300 seconds = 6 hours; change them
    // together, along with the bucket text. The open-ended range covers 400 days.
    static constexpr std::array<Shape, 8> shapes = {{
        {"6h", 72, 300, "5 minutes"},
        {"24h", 96, 900, "15 minutes"},
        {"72h", 72, 3600, "1 hour"},
        {"7d", 168, 3600, "1 hour"},
        {"30d", 180, 14400, "4 hours"},
        {"90d", 90, 86400, "1 day"},
        {"1y", 365, 86400, "1 day"},
        {"all", 400, 86400, "1 day"},
    }};
    // An unrecognised range falls back to the 24h entry, found by position, so keep it second in
    // the table. The history then reports 24h rather than the text that was asked for.
    Shape shape = shapes[1];
    for (auto const& s : shapes)
        if (range == s.range)
            shape = s;
    ServerHistory history;
    history.serverId = server.detail.id;
    history.range = shape.range;
    history.bucket = shape.bucket;
    // Seeding from the id and range gives repeated calls in one run the same noise, so a chart
    // keeps its shape when it is fetched again.
    Random r{std::hash<std::string>{}(server.detail.id + range)};
    double const cap = server.detail.maxPlayers;
    // An empty server is treated as having a mean of one, so its history can still show a player
    // now and then.
    double const mean = std::max(1.0, static_cast<double>(server.detail.players));
    // Rounds down to a whole step so that points sit on bucket boundaries: with a step of 300, a
    // time of 1000 becomes 900. The last point falls exactly on this value.
    std::int64_t const end = now_unix - now_unix % shape.step;
    for (int i = 0; i < shape.points; ++i) {
        std::int64_t const t = end - static_cast<std::int64_t>(shape.points - 1 - i) * shape.step;
        double const hour = static_cast<double>((t / 3600) % 24);
        // A daily wave in UTC, from 0.10 at 08:00 to 1.00 at 20:00. With one-day steps the hour is
        // 0 at each point, so the factor stays at 0.775 and only the noise varies.
        double const daily = 0.55 + 0.45 * std::sin((hour - 14.0) / 24.0 * 2 * 3.14159265);
        double avg = std::clamp(mean * daily * (0.85 + 0.3 * r.unit()), 0.0, cap);
        double const spread = std::max(1.0, avg * 0.25);
        // The floor at zero comes before the cast because converting a negative double to an
        // unsigned type is undefined. With an average of 10 and both draws at 0.5, the spread is
        // 2.5 and the bounds become 8 and 11.
        auto const lo = static_cast<std::uint32_t>(std::max(0.0, avg - spread * r.unit()));
        auto const hi = static_cast<std::uint32_t>(std::min(cap, avg + spread * r.unit()));
        // The last value depends on whether the server is online now, so an offline server reports
        // 0 there across its whole history.
        history.points.push_back(ServerHistoryPoint{t, static_cast<std::uint32_t>(avg), lo, std::max(lo, hi),
                                                    server.detail.online ? static_cast<std::uint32_t>(cap) : 0});
    }
    return history;
}

}  // namespace bkf::demo
