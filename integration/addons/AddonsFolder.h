#pragma once

#include "integration/addons/SteamLibraries.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace bkf {

// Arma Reforger's Steam application id.

// The documents folders that may hold "My Games/ArmaReforger/addons", in the order they are
// tried. Each platform has its own list (XDG documents, ~/Documents and the game's Proton
// prefix on Linux; the shell folder, profile and OneDrive on Windows).
std::vector<std::filesystem::path> default_document_bases(EnvironmentLookup const& environment);

// The game's addons folder: BKF_ADDONS_DIR when it is set (even empty, used as it is), else the
// first candidate below the document bases that exists as a directory.
std::optional<std::filesystem::path> find_addons_dir(EnvironmentLookup const& environment);

// The folder named by XDG_DOCUMENTS_DIR in a user-dirs.dirs text, if any.
std::optional<std::filesystem::path> xdg_documents_dir(std::string_view user_dirs, std::filesystem::path const& home);

EnvironmentLookup process_environment();

}  // namespace bkf
