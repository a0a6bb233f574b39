#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

// The library folders listed in a libraryfolders.vdf (Valve's KeyValues text), in both the
// newer form ("libraryfolders" { "0" { "path" "…" } }) and the older one ("LibraryFolders"
// { "1" "…" }). Malformed text yields what was read before the fault.
std::vector<std::filesystem::path> parse_library_folders(std::string_view vdf);

using EnvironmentLookup = std::function<std::optional<std::string>(char const* name)>;

// Steam's own folder and every library it lists, each once, links resolved.
std::vector<std::filesystem::path> steam_libraries(EnvironmentLookup const& environment);

}  // namespace bkf
