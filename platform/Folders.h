#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bkf::platform {

// The per-user configuration folder of the application: $XDG_CONFIG_HOME/<identifier>, or
// $HOME/.config/<identifier> (the roaming application-data folder on Windows). Nothing when
// no base folder is known. The folder is not created here.
std::optional<std::filesystem::path> application_config_dir(std::string_view identifier);

}  // namespace bkf::platform
