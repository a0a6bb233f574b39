#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bkf::platform {

// The per-user folders of the application. None of them is created here; each is nothing when
// no base folder is known.

// Configuration: $XDG_CONFIG_HOME/<identifier>, or $HOME/.config/<identifier> (the roaming
// application-data folder on Windows).
std::optional<std::filesystem::path> application_config_dir(std::string_view identifier);

// Data that may be lost at any time and is rebuilt: $XDG_CACHE_HOME/<identifier>, or
// $HOME/.cache/<identifier> (<local application data>\<identifier>\Cache on Windows).
std::optional<std::filesystem::path> application_cache_dir(std::string_view identifier);

// How the application was left, for the next start (view, window placement):
// $XDG_STATE_HOME/<identifier>, or $HOME/.local/state/<identifier> (<local application
// data>\<identifier> on Windows).
std::optional<std::filesystem::path> application_state_dir(std::string_view identifier);

}  // namespace bkf::platform
