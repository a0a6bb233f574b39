#include "integration/addons/AddonsFolder.h"

#include "BuildConfig.h"
#include "platform/FileRead.h"

#include <string>

namespace bkf {

std::vector<std::filesystem::path> default_document_bases(EnvironmentLookup const& environment)
{
    std::vector<std::filesystem::path> bases;
    auto const home = environment("HOME");
    if (home && !home->empty()) {
        std::filesystem::path config = *home + "/.config";
        if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
            config = *xdg;
        if (auto text = platform::read_small_regular_file(config / "user-dirs.dirs", 64 << 10))
            if (auto documents = xdg_documents_dir(*text, *home))
                bases.push_back(*documents);
        bases.push_back(std::filesystem::path(*home) / "Documents");
    }
    // The game runs under Steam's compatibility layer, which keeps a Windows profile per game.
    for (auto const& library : steam_libraries(environment))
        bases.push_back(library / "steamapps/compatdata" / std::to_string(config::kSteamAppId)
                        / "pfx/drive_c/users/steamuser/Documents");
    return bases;
}

}  // namespace bkf
