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
    };
};

}  // namespace bkf::json
