// What the launcher reads from the Windows registry: the machine's GUID (the install id's
// source) and the user's Personal shell folder (the game's addons below it). Each test sets
// the value in the Wine prefix the tests run in, and puts back what was there.

#include "integration/addons/AddonsFolder.h"
#include "integration/addons/ModReadiness.h"
#include "platform/MachineId.h"
#include "platform/WideText.h"

#include "tests/support/TempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace bkf;

namespace {

// A string value of the registry, changed for one test and restored after it.
class RegistryValue {
public:
    RegistryValue(HKEY root, wchar_t const* key, wchar_t const* name)
        : m_root(root)
        , m_key(key)
        , m_name(name)
    {
        wchar_t buffer[4096];
        DWORD size = sizeof buffer;
        if (RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer, &size)
            == ERROR_SUCCESS)
            m_before = std::wstring(buffer);
    }
    ~RegistryValue()
    {
        if (m_before)
            set(*m_before);
        else
            RegDeleteKeyValueW(m_root, m_key, m_name);
    }
    bool set(std::wstring const& value) const
    {
        return RegSetKeyValueW(m_root, m_key, m_name, REG_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))
            == ERROR_SUCCESS;
    }

private:
    HKEY m_root;
    wchar_t const* m_key;
    wchar_t const* m_name;
    std::optional<std::wstring> m_before;
};

}  // namespace

TEST(WindowsRegistry, TheMachineGuidIsTheMachineId)
{
    RegistryValue guid(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
    ASSERT_TRUE(guid.set(L"4c4c4544-0042-3510-8052-b4c04f4e4d32"));
    EXPECT_EQ(platform::read_machine_id(), "4c4c4544-0042-3510-8052-b4c04f4e4d32");
}

// The game's addons sit below the Personal shell folder, wherever the user moved it and
// whatever its name's script; a mod there counts as installed.
TEST(WindowsRegistry, AddonsAreFoundBelowThePersonalShellFolder)
{
    test::TempDir dir;
    auto const documents = dir.path() / test::path_from_utf8("Dokumente Zo\xC3\xAB \xD0\x94");
    auto const addons = documents / "My Games" / "ArmaReforger" / "addons";
    test::write_file(addons / "Mod_AAAAAAAAAAAAAAAA" / "ServerData.json",
                     R"({"id":"AAAAAAAAAAAAAAAA","revision":{"version":"1.0.0"}})");
    RegistryValue personal(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                           L"Personal");
    ASSERT_TRUE(personal.set(documents.native()));

    auto const found = find_addons_dir([](char const*) { return std::optional<std::string>(); });
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, addons);
    ServerMod mod;
    mod.id = "AAAAAAAAAAAAAAAA";
    mod.version = "1.0.0";
    auto const readiness = scan_readiness(*found, {mod});
    EXPECT_EQ(readiness.installedTotal, 1u);
    EXPECT_EQ(readiness.upToDate, 1u);
}
