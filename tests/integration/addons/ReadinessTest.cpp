/*
 * Checks how the local addons folder is located and how its contents are compared with the mods a
 * server requires. Tests build a real folder tree in a temporary directory and describe the
 * machine through a fake environment lookup, so the outcome does not hang on the variables of the
 * host. The lower layers come first: folder search, Steam library lists, folder names and data
 * files. The scan then joins them into counts compared as whole JSON texts, and the last test
 * reaches the same result through an app command with a stubbed HTTP server.
 */
#include "integration/addons/AddonsFolder.h"
#include "integration/addons/ModReadiness.h"
#include "integration/addons/SteamLibraries.h"

#include "tests/support/AppHarness.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace bkf;
using test::TempDir;
using test::write_file;

namespace {

// Builds a lookup over a fixed map. An absent name gives nullopt while a name mapped to "" gives
// an empty string, a difference the BKF_ADDONS_DIR cases rely on.
EnvironmentLookup environment(std::map<std::string, std::string> values)
{
    // The map is captured by value because the returned lookup outlives this call's parameter.
    return [values](char const* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

// Creates the game's addons path below a documents folder and returns it. The tests that use it
// are compiled out on Windows, hence maybe_unused here and on the next helper.
[[maybe_unused]] std::filesystem::path make_addons(std::filesystem::path const& documents)
{
    auto const addons = documents / "My Games" / "ArmaReforger" / "addons";
    std::filesystem::create_directories(addons);
    return addons;
}

// Size and known are set independently, so a test can describe a known size of 0 or a size of 500
// that is not to be relied on.
[[maybe_unused]] ServerMod mod(std::string id, std::string version, std::uint64_t size = 0, bool known = false)
{
    ServerMod m;
    m.id = std::move(id);
    m.version = std::move(version);
    m.size = size;
    m.sizeKnown = known;
    return m;
}

}  // namespace

// The documents folders of Linux (XDG, ~/Documents, Proton prefixes); Windows reads the registry
// (tests/platform/WindowsRegistryTest.cpp).
#ifndef _WIN32
TEST(AddonsFolder, OverrideAndDefaults)
{
    TempDir dir;
    auto const home = dir / "home";
    std::filesystem::create_directories(home);
    // The home folder exists but holds no addons folder yet, so the search must come back empty
    // instead of naming a path that is not there.
    EXPECT_FALSE(find_addons_dir(environment({{"HOME", home.string()}})));

    auto const documents_addons = make_addons(home / "Documents");
    EXPECT_EQ(find_addons_dir(environment({{"HOME", home.string()}})), documents_addons);

    // The override is the only candidate, even when empty or missing.
    EXPECT_FALSE(find_addons_dir(environment({{"HOME", home.string()}, {"BKF_ADDONS_DIR", ""}})));
    EXPECT_FALSE(find_addons_dir(environment({{"HOME", home.string()}, {"BKF_ADDONS_DIR", (dir / "nope").string()}})));
    // The override is returned as it stands, with no "My Games" path appended, and works without
    // HOME.
    EXPECT_EQ(find_addons_dir(environment({{"BKF_ADDONS_DIR", (dir / "home").string()}})), dir / "home");

    // A localised documents folder from user-dirs.dirs comes first.
    auto const localised = make_addons(home / "Dokumente");
    // Elsewhere is never created, so only the second entry leads to an addons folder. The one
    // under Documents still exists, which makes the result below prove precedence and not just
    // discovery.
    write_file(home / ".config/user-dirs.dirs",
               "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(find_addons_dir(environment({{"HOME", home.string()}})), localised);
}

TEST(AddonsFolder, SteamCompatibilityPrefixInEveryLibrary)
{
    TempDir dir;
    auto const home = dir / "home";
    auto const library = dir / "games" / "SteamLibrary";
    std::filesystem::create_directories(home / ".local/share/Steam/steamapps");
    std::filesystem::create_directories(library);
    std::filesystem::create_directories(home / ".steam");
    // Makes the first library reachable by two paths, and the list below names it a third time as
    // entry "0".
    std::filesystem::create_symlink(home / ".local/share/Steam", home / ".steam/steam");
    write_file(home / ".local/share/Steam/steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + (home / ".local/share/Steam").string()
                   + "\"\n\t\t\"apps\" { \"228980\" \"1\" }\n\t}\n\t\"1\"\n\t{\n\t\t\"PATH\"\t\t\"" + library.string()
                   + "\"\n\t}\n}\n");
    // The addons folder lives only in the second library and home has no Documents folder, so it
    // can be found only by following the library list, whose second path key is in upper case.
    auto const prefix = library / "steamapps/compatdata/1874880/pfx/drive_c/users/steamuser/Documents";
    auto const addons = make_addons(prefix);
    auto const libraries = steam_libraries(environment({{"HOME", home.string()}}));
    EXPECT_EQ(libraries.size(), 2u);  // the link and its target count once
    EXPECT_EQ(find_addons_dir(environment({{"HOME", home.string()}})), addons);
}

TEST(AddonsFolder, LibraryFoldersFormsAndGarbage)
{
    // In this form the path is the direct value of a numbered key. TimeNextStatsReport also has
    // the value "1" but is no library, the comment is skipped, and the escaped quotes become part
    // of the second path.
    EXPECT_EQ(parse_library_folders(R"("LibraryFolders" { "TimeNextStatsReport" "1" "1" "/mnt/games" // old form
    "2" "/srv/steam \"x\"" })"),
              (std::vector<std::filesystem::path>{"/mnt/games", "/srv/steam \"x\""}));
    EXPECT_TRUE(parse_library_folders("}}}{{{ \"unterminated").empty());
    // Nesting this deep must end in an empty list; a parser that recursed once per brace could
    // exhaust the stack.
    EXPECT_TRUE(parse_library_folders(std::string(100000, '{')).empty());
}

#endif

// An id is exactly 16 hex digits after an underscore at the end of the name, returned in upper
// case. The part before the underscore may be empty; 15 digits, 17 digits, a missing underscore or
// a G give nothing.
TEST(Readiness, FolderNames)
{
    struct Case {
        char const* name;
        std::optional<std::string> id;
    };
    Case const cases[] = {
        {"RHS_Status_Quo_59a3a6d5e1c7b2f4", "59A3A6D5E1C7B2F4"},
        {"_0123456789ABCDEF", "0123456789ABCDEF"},
        {"Mod_0123456789ABCDE", std::nullopt},
        {"Mod_0123456789ABCDEF0", std::nullopt},
        {"0123456789ABCDEF", std::nullopt},
        {"Mod_0123456789ABCDEG", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(addon_folder_id(c.name), c.id) << c.name;
}

TEST(Readiness, ServerDataVariants)
{
    // An empty version means a valid file that states none, which differs from nullopt, a file
    // refused as a whole. A null revision is therefore accepted with "", while a null version
    // inside a revision, a null name or a repeated id key refuses the file.
    struct Case {
        std::string text;
        std::optional<std::string> version;  // nothing: invalid
    };
    Case const cases[] = {
        {R"({"id":"59a3a6d5e1c7b2f4","name":"M","revision":{"version":"1.2.3"}})", "1.2.3"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF  {\"id\":\" 59A3A6D5E1C7B2F4 \",\"revision\":null}\n\n", ""},
        {R"(["59A3A6D5E1C7B2F4","M",{"version":"2"}])", "2"},
        {R"({"id":"59A3A6D5E1C7B2F4","extra":{"deep":[1,2,3]}})", ""},
        {R"({"id":"59A3A6D5E1C7B2F4","id":"59A3A6D5E1C7B2F4"})", std::nullopt},
        {R"({"id":"59A3A6D5E1C7B2F4","name":null})", std::nullopt},
        {R"({"id":"59A3A6D5E1C7B2F4","revision":{"version":null}})", std::nullopt},
        {R"({"id":"59A3A6D5E1C7B2F4"} trailing)", std::nullopt},
        {R"({"id":"not-sixteen"})", std::nullopt},
        {R"({"name":"no id"})", std::nullopt},
        {"{\"id\":\"\xff\"}", std::nullopt},
        {std::string(5000, '[') + std::string(5000, ']'), std::nullopt},
    };
    for (auto const& c : cases) {
        auto parsed = parse_server_data(c.text);
        EXPECT_EQ(parsed.has_value(), c.version.has_value()) << c.text.substr(0, 80);
        // EXPECT_EQ does not stop the test, so this guard keeps a mismatch reported above from
        // dereferencing an empty optional.
        if (parsed && c.version) {
            EXPECT_EQ(parsed->version, *c.version);
            EXPECT_EQ(parsed->id, "59A3A6D5E1C7B2F4");
        }
    }
}

// Links, pipes and permissions as Linux has them.
#ifndef _WIN32
TEST(Readiness, CountsAgainstTheInstalledAddons)
{
    TempDir dir;
    auto const addons = dir / "addons";
    write_file(addons / "Current_AAAAAAAAAAAAAAAA/ServerData.json",
               R"({"id":"AAAAAAAAAAAAAAAA","revision":{"version":"1.0.0"}})");
    write_file(addons / "Newer_BBBBBBBBBBBBBBBB/ServerData.json", R"({"id":"BBBBBBBBBBBBBBBB","revision":{"version":"2.0.0"}})");
    // A folder without a data file still counts as installed under the id in its name, but with no
    // version to compare.
    std::filesystem::create_directories(addons / "NoData_CCCCCCCCCCCCCCCC");
    // The file's id wins over the folder name.
    write_file(addons / "Renamed_DDDDDDDDDDDDDDDD/ServerData.json", R"({"id":"EEEEEEEEEEEEEEEE","revision":{"version":"3"}})");
    std::filesystem::create_directories(addons / "not an addon");
    write_file(addons / "File_FFFFFFFFFFFFFFFF", "a file, not a folder");
    // Links are followed: to a folder it is an addon, to a file it is not.
    write_file(dir / "elsewhere/ServerData.json", R"({"id":"9999999999999999","revision":{"version":"1"}})");
    std::filesystem::create_directory_symlink(dir / "elsewhere", addons / "Linked_9999999999999999");
    std::filesystem::create_symlink(addons / "File_FFFFFFFFFFFFFFFF", addons / "FileLink_8888888888888888");

    std::vector<ServerMod> const mods = {
        mod("aaaaaaaaaaaaaaaa", "1.0.0"),  // case differs: installed, up to date
        mod("BBBBBBBBBBBBBBBB", "1.0.0"),  // installed newer: outdated
        mod("CCCCCCCCCCCCCCCC", "1.0.0"),  // no ServerData: outdated
        mod("EEEEEEEEEEEEEEEE", "3"),  // matched through the file's id
        mod("DDDDDDDDDDDDDDDD", "1"),  // the folder's own id is not installed
        mod("1111111111111111", "1", 1000, true),  // missing, known size
        mod("2222222222222222", "1", 0, true),  // missing, size 0: unresolved
        mod("3333333333333333", "1", 500, false),  // missing, size not known
        mod("1111111111111111", "1", 1000, true),  // duplicates count
        mod("9999999999999999", "1"),  // installed through a link
    };
    // Up to date are aaaa, EEEE and 9999; outdated are BBBB and CCCC. The missing 1111 is listed
    // twice and adds 1000 each time, giving 2000 bytes. DDDD, 2222 and 3333 have no usable size,
    // so they are the 3 unresolved and the 500 is not added. The 5 installed are A, B, C, E and 9.
    EXPECT_EQ(
        json::encode_json(scan_readiness(addons, mods)),
        R"({"available":true,"required":10,"upToDate":3,"outdated":2,"missing":5,"missingBytes":2000,"unresolvedMods":3,"installedTotal":5,"mods":[)"
        R"({"id":"aaaaaaaaaaaaaaaa","state":"installed","installedVersion":"1.0.0"},{"id":"BBBBBBBBBBBBBBBB","state":"outdated","installedVersion":"2.0.0"},)"
        R"({"id":"CCCCCCCCCCCCCCCC","state":"outdated","installedVersion":null},{"id":"EEEEEEEEEEEEEEEE","state":"installed","installedVersion":"3"},)"
        R"({"id":"DDDDDDDDDDDDDDDD","state":"missing","installedVersion":null},{"id":"1111111111111111","state":"missing","installedVersion":null},)"
        R"({"id":"2222222222222222","state":"missing","installedVersion":null},{"id":"3333333333333333","state":"missing","installedVersion":null},)"
        R"({"id":"1111111111111111","state":"missing","installedVersion":null},{"id":"9999999999999999","state":"installed","installedVersion":"1"}]})");

    TempDir empty;
    // With nothing installed all ten are missing; only the two 1111 entries have a usable size,
    // which leaves 8 unresolved.
    EXPECT_EQ(
        json::encode_json(scan_readiness(empty.path(), mods)),
        R"({"available":true,"required":10,"upToDate":0,"outdated":0,"missing":10,"missingBytes":2000,"unresolvedMods":8,"installedTotal":0,"mods":[)"
        R"({"id":"aaaaaaaaaaaaaaaa","state":"missing","installedVersion":null},{"id":"BBBBBBBBBBBBBBBB","state":"missing","installedVersion":null},)"
        R"({"id":"CCCCCCCCCCCCCCCC","state":"missing","installedVersion":null},{"id":"EEEEEEEEEEEEEEEE","state":"missing","installedVersion":null},)"
        R"({"id":"DDDDDDDDDDDDDDDD","state":"missing","installedVersion":null},{"id":"1111111111111111","state":"missing","installedVersion":null},)"
        R"({"id":"2222222222222222","state":"missing","installedVersion":null},{"id":"3333333333333333","state":"missing","installedVersion":null},)"
        R"({"id":"1111111111111111","state":"missing","installedVersion":null},{"id":"9999999999999999","state":"missing","installedVersion":null}]})");
    // Without a folder the counts stay at zero and the mod list is empty, even though ten mods
    // were passed in, so callers must look at available first.
    EXPECT_EQ(
        json::encode_json(scan_readiness(std::nullopt, mods)),
        R"({"available":false,"unavailable":"no_addons_directory","message":"No local Arma Reforger addon folder found, so installed mods could not be checked.","required":0,"upToDate":0,"outdated":0,"missing":0,"missingBytes":0,"unresolvedMods":0,"installedTotal":0,"mods":[]})");
    EXPECT_EQ(*scan_readiness(dir / "vanished", mods).unavailable, "no_addons_directory");
    EXPECT_EQ(*scan_readiness(addons / "File_FFFFFFFFFFFFFFFF", mods).unavailable, "no_addons_directory");

    // Sizes that add up beyond 64 bits stay at the largest value.
    std::uint64_t const half = std::uint64_t{1} << 63;
    // Unchecked, the two halves would wrap to 0 and the total would end at 5. The third mod shows
    // that the sum also stays at the limit once it is reached.
    EXPECT_EQ(scan_readiness(empty.path(),
                             {mod("1111111111111111", "1", half, true), mod("2222222222222222", "1", half, true),
                              mod("3333333333333333", "1", 5, true)})
                  .missingBytes,
              std::numeric_limits<std::uint64_t>::max());
}

TEST(Readiness, HostileFoldersNeitherHangNorCrash)
{
    TempDir dir;
    auto const addons = dir / "addons";
    std::filesystem::create_directories(addons / "Pipe_AAAAAAAAAAAAAAAA");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo((addons / "Pipe_AAAAAAAAAAAAAAAA/ServerData.json").c_str(), 0600), 0);
    write_file(addons / "Huge_BBBBBBBBBBBBBBBB/ServerData.json", std::string(3 << 20, ' '));
    std::filesystem::create_directories(addons / "Loop_CCCCCCCCCCCCCCCC");
    // The data file is a link to itself, and the next line does the same with a whole addon
    // folder, so resolving either one fails.
    std::filesystem::create_symlink("ServerData.json", addons / "Loop_CCCCCCCCCCCCCCCC/ServerData.json");
    std::filesystem::create_symlink("Self_DDDDDDDDDDDDDDDD", addons / "Self_DDDDDDDDDDDDDDDD");
    std::filesystem::create_directories(addons / "Bad\xff_EEEEEEEEEEEEEEEE");
    auto const r = scan_readiness(addons, {mod("AAAAAAAAAAAAAAAA", "1")});
    EXPECT_TRUE(r.available);
    // Five entries carry a well-formed id suffix, yet only three count. The pipe's folder is among
    // them: its mod comes out outdated, like one with no data file.
    EXPECT_EQ(r.installedTotal, 3u);
    EXPECT_EQ(r.outdated, 1u);

    // A folder that cannot be listed is a failed scan, not a missing folder.
    if (geteuid() != 0) {
        // Root can list a folder whatever its mode, so the check is skipped for it. Access is
        // given back afterwards so that the tree can be removed.
        std::filesystem::permissions(addons, std::filesystem::perms::none);
        EXPECT_EQ(*scan_readiness(addons, {}).unavailable, "scan_failed");
        std::filesystem::permissions(addons, std::filesystem::perms::owner_all);
    }
}

#endif

TEST(Readiness, CommandThroughTheBridge)
{
    test::AppHarness app;
    auto const addons = app.dir / "addons";
    write_file(addons / "M_AAAAAAAAAAAAAAAA/ServerData.json", R"({"id":"AAAAAAAAAAAAAAAA","revision":{"version":"1"}})");
    // The environment is replaced at startup, so the command scans this test's folder and not one
    // belonging to the user running it.
    app.start([&](StartupOptions& o) { o.environment = environment({{"BKF_ADDONS_DIR", test::utf8(addons)}}); });
    app.server.http().Get("/v2/servers/bm_1", [](auto const&, auto& res) {
        res.set_content(
            R"({"server":{"id":"x","mods":[{"id":"AAAAAAAAAAAAAAAA","version":"1"},{"id":"BBBBBBBBBBBBBBBB","size":10,"sizeKnown":true}]}})",
            "application/json");
    });
    // The installed mod has no size, yet nothing is unresolved: sizes matter only for missing
    // mods, here the 10 bytes of BBBB.
    EXPECT_EQ(
        app.ok("get_mod_readiness", R"({"id":"bm_1"})"),
        R"({"available":true,"required":2,"upToDate":1,"outdated":0,"missing":1,"missingBytes":10,"unresolvedMods":0,"installedTotal":1,"mods":[)"
        R"({"id":"AAAAAAAAAAAAAAAA","state":"installed","installedVersion":"1"},{"id":"BBBBBBBBBBBBBBBB","state":"missing","installedVersion":null}]})");
    // No route was registered for bm_2. A server that cannot be found makes the command itself
    // fail, unlike a missing addons folder, which is reported inside a normal result.
    CommandReply const missing = app.invoke("get_mod_readiness", R"({"id":"bm_2"})");
    EXPECT_EQ(missing.status, CommandReply::Status::Error);
    EXPECT_NE(missing.value().find(R"("kind":"not_found")"), std::string::npos);
}
