/*
 * Checks how an install id is derived from the machine's own id, which raw ids are accepted for
 * that, and when the store's id is used instead.
 */
#include "core/identity/InstallIdentity.h"
#include "core/ServerId.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace bkf;

namespace {

// Captures the value by copy, so the source outlives the argument it was made from.
MachineIdSource fixed(std::optional<std::string> value)
{
    return [value] { return value; };
}

}  // namespace

TEST(InstallIdentity, MachineGuidRules)
{
    struct Case {
        std::optional<std::string> raw;
        std::optional<std::string> usable;
    };
    // Surrounding whitespace goes before the length is judged: "  1234567 " leaves 7 characters
    // and is refused, while 8 are enough. An id of zeros is refused, and case is kept.
    Case const cases[] = {
        {std::nullopt, std::nullopt},
        {"00000000-0000-0000-0000-000000000000", std::nullopt},
        {"  1234567 ", std::nullopt},
        {"12345678", "12345678"},
        {" 4C4C4544-0042-3510-8052-B4C04F564433\n", "4C4C4544-0042-3510-8052-B4C04F564433"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_machine_guid(fixed(c.raw)), c.usable);
}

TEST(InstallIdentity, DerivedIdIsStableAndVersion8)
{
    std::string const lower = derive_install_id("4c4c4544-0042-3510-8052-b4c04f564433");
    EXPECT_EQ(lower, derive_install_id("4C4C4544-0042-3510-8052-B4C04F564433"));
    EXPECT_EQ(lower, derive_install_id("  4c4c4544-0042-3510-8052-b4c04f564433\t"));
    EXPECT_NE(lower, derive_install_id("4c4c4544-0042-3510-8052-b4c04f564434"));
    // The input need not look like a GUID; the result still has the UUID layout, with the version
    // digit at index 14 and the variant at 19.
    for (std::string guid : {"a", "machine-one", "0123456789abcdef0123456789abcdef"}) {
        std::string const id = derive_install_id(guid);
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '8');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        EXPECT_TRUE(is_valid_server_id(id));
    }
    // Known answer: SHA-256 over the namespace, a zero byte and "abc12345".
    EXPECT_EQ(derive_install_id("ABC12345"), "e3e2dc45-ba48-8410-a3c2-3397bf9ecd66");
}

TEST(InstallIdentity, DebugOnlyAndFallback)
{
    test::TempDir dir;
    auto store = StateStore::load(dir.path());
    // With debugging off the id stays empty even though the machine id is usable.
    EXPECT_EQ(json::encode_json(get_install_identity(Debugging::Off, *store, fixed("4c4c4544-0042-3510-8052-b4c04f564433"))),
              R"({"id":"","machineDerived":false})");
    // Nine characters is long enough, so it is the zeros that rule this id out and bring in the
    // store's id.
    auto fallback = get_install_identity(Debugging::On, *store, fixed("0000-0000"));
    EXPECT_EQ(fallback.id, store->install_id());
    EXPECT_FALSE(fallback.machineDerived);
    auto derived = get_install_identity(Debugging::On, *store, fixed("4c4c4544-0042-3510-8052-b4c04f564433"));
    EXPECT_EQ(derived.id, derive_install_id("4c4c4544-0042-3510-8052-b4c04f564433"));
    EXPECT_TRUE(derived.machineDerived);
}
