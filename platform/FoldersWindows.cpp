#include "platform/Folders.h"

#include <shlobj.h>
#include <windows.h>

namespace bkf::platform {

std::optional<std::filesystem::path> application_config_dir(std::string_view identifier)
{
    PWSTR raw = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw) != S_OK) {
        CoTaskMemFree(raw);
        return std::nullopt;
    }
    std::filesystem::path base(raw);
    CoTaskMemFree(raw);
    return base / std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}

}  // namespace bkf::platform
