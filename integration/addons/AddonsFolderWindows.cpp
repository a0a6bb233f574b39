#include "integration/addons/AddonsFolder.h"

#include "platform/Utf8Path.h"

#include <windows.h>

namespace bkf {

namespace {

std::optional<std::filesystem::path> personal_shell_folder()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0, KEY_READ,
                      &key)
        != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[2048];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    LONG const status = RegQueryValueExW(key, L"Personal", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
        return std::nullopt;
    std::wstring text(buffer, size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    auto const first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
    return std::filesystem::path(text);
}

}  // namespace

std::vector<std::filesystem::path> default_document_bases(EnvironmentLookup const& environment)
{
    std::vector<std::filesystem::path> bases;
    if (auto personal = personal_shell_folder())
        bases.push_back(*personal);
    if (auto profile = environment("USERPROFILE")) {
        bases.push_back(platform::path_from_utf8(*profile) / "Documents");
        bases.push_back(platform::path_from_utf8(*profile) / "OneDrive" / "Documents");
    }
    if (auto onedrive = environment("OneDrive"))
        bases.push_back(platform::path_from_utf8(*onedrive) / "Documents");
    return bases;
}

}  // namespace bkf
