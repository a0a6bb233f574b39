/*
 * Asks the shell for the roaming or local application-data folder and appends the identifier. The
 * cache folder lies inside the state folder, so deleting the latter deletes both.
 */
#include "platform/Folders.h"

#include <shlobj.h>
#include <windows.h>

namespace bkf::platform {

namespace {

std::optional<std::filesystem::path> known_folder(KNOWNFOLDERID const& id, std::string_view identifier)
{
    PWSTR raw = nullptr;
    if (SHGetKnownFolderPath(id, 0, nullptr, &raw) != S_OK) {
        // The buffer has to be freed after a failure too; CoTaskMemFree accepts null.
        CoTaskMemFree(raw);
        return std::nullopt;
    }
    std::filesystem::path base(raw);
    CoTaskMemFree(raw);
    // Going through char8_t makes the path read the identifier as UTF-8 instead of the ANSI code
    // page.
    return base / std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}

}  // namespace

std::optional<std::filesystem::path> application_config_dir(std::string_view identifier)
{
    return known_folder(FOLDERID_RoamingAppData, identifier);
}

std::optional<std::filesystem::path> application_cache_dir(std::string_view identifier)
{
    auto folder = known_folder(FOLDERID_LocalAppData, identifier);
    if (folder)
        *folder /= "Cache";
    return folder;
}

std::optional<std::filesystem::path> application_state_dir(std::string_view identifier)
{
    return known_folder(FOLDERID_LocalAppData, identifier);
}

}  // namespace bkf::platform
