#pragma once

// Which of a server's required mods are installed in the game's addons folder, in which
// version, and how much is left to download.

#include "core/json/Record.h"
#include "core/records/ServerRecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

// One required mod as the addons folder has it, in the server's order: "installed" (this
// version), "outdated" (another version) or "missing"; the version installed when there is one.
struct ModState {
    std::string id;
    std::string state;
    std::optional<std::string> installedVersion;

    bool operator==(ModState const&) const = default;
};

struct ModReadiness {
    bool available = false;
    std::optional<std::string> unavailable;
    std::optional<std::string> message;
    std::uint32_t required = 0;
    std::uint32_t upToDate = 0;
    std::uint32_t outdated = 0;
    std::uint32_t missing = 0;
    std::uint64_t missingBytes = 0;
    std::uint32_t unresolvedMods = 0;
    std::uint32_t installedTotal = 0;
    // Each required mod's state beside the counts (none when the check could not be made).
    std::vector<ModState> mods;

    bool operator==(ModReadiness const&) const = default;
};

struct InstalledAddon {
    std::string id;  // 16 upper-case hexadecimal digits
    std::string name;
    std::string version;
};

// The 16 hexadecimal digits after the last "_" of an addon folder's name, upper-cased.
std::optional<std::string> addon_folder_id(std::string_view folder_name);

// Parses the text of a ServerData.json; nothing when it is not a valid one.
std::optional<InstalledAddon> parse_server_data(std::string_view text);

enum class ReadinessUnavailable { NoAddonsDirectory, ScanFailed };

ModReadiness readiness_unavailable(ReadinessUnavailable kind);

// Lists the folder and compares it with the required mods.
ModReadiness scan_readiness(std::optional<std::filesystem::path> const& addons_dir, std::vector<ServerMod> const& mods);

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<ModState> {
    using R = ModState;
    static constexpr std::string_view name = "ModState";
    static constexpr auto fields = std::tuple{
        field<R>("id", &R::id),
        field<R>("state", &R::state),
        field<R>("installedVersion", &R::installedVersion),
    };
};

template <>
struct RecordTraits<ModReadiness> {
    using R = ModReadiness;
    static constexpr std::string_view name = "ModReadiness";
    static constexpr auto fields = std::tuple{
        field<R>("available", &R::available),
        field<R>("unavailable", &R::unavailable, Requirement::Optional, WhenAbsent::Omit),
        field<R>("message", &R::message, Requirement::Optional, WhenAbsent::Omit),
        field<R>("required", &R::required),
        field<R>("upToDate", &R::upToDate),
        field<R>("outdated", &R::outdated),
        field<R>("missing", &R::missing),
        field<R>("missingBytes", &R::missingBytes),
        field<R>("unresolvedMods", &R::unresolvedMods),
        field<R>("installedTotal", &R::installedTotal),
        field<R>("mods", &R::mods),
    };
};

}  // namespace bkf::json
