#include "integration/addons/ModReadiness.h"

#include "core/text/Utf8.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <limits>

namespace bkf {

namespace {

struct Revision {
    std::string version;
};

struct ServerData {
    std::string id;
    std::string name;
    std::optional<Revision> revision;
};

constexpr std::size_t kMaxServerDataBytes = 1 << 20;

bool is_hex16(std::string_view s)
{
    return s.size() == 16 && std::ranges::all_of(s, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<Revision> {
    static constexpr std::string_view name = "Revision";
    static constexpr auto fields = std::tuple{field<Revision>("version", &Revision::version)};
};

template <>
struct RecordTraits<ServerData> {
    using R = ServerData;
    static constexpr std::string_view name = "ServerData";
    static constexpr auto fields = std::tuple{
        field<R>("id", &R::id, Presence::Required),
        field<R>("name", &R::name),
        field<R>("revision", &R::revision),
    };
};

}  // namespace bkf::json

namespace bkf {

std::optional<std::string> addon_folder_id(std::string_view name)
{
    auto const underscore = name.rfind('_');
    if (underscore == std::string_view::npos)
        return std::nullopt;
    auto const digits = name.substr(underscore + 1);
    if (!is_hex16(digits))
        return std::nullopt;
    return text::ascii_upper(digits);
}

std::optional<InstalledAddon> parse_server_data(std::string_view raw)
{
    if (!text::is_valid_utf8(raw))
        return std::nullopt;
    while (raw.starts_with("\xEF\xBB\xBF"))
        raw.remove_prefix(3);
    auto const data = json::decode_json<ServerData>(text::trim_unicode(raw));
    if (!data)
        return std::nullopt;
    std::string const id = text::ascii_upper(text::trim_unicode(data->id));
    if (!is_hex16(id))
        return std::nullopt;
    return InstalledAddon{id, data->name, data->revision ? data->revision->version : std::string()};
}

InstalledAddon read_installed_addon(platform::FolderFiles& addons, std::string const& server_data, std::string const& folder_id)
{
    if (auto text = addons.read(server_data, kMaxServerDataBytes))
        if (auto addon = parse_server_data(*text))
            return *addon;
    return InstalledAddon{folder_id, {}, {}};
}

ModReadiness readiness_unavailable(ReadinessUnavailable kind)
{
    ModReadiness r;
    r.available = false;
    if (kind == ReadinessUnavailable::NoAddonsDirectory) {
        r.unavailable = "no_addons_directory";
        r.message = "No local Arma Reforger addon folder found, so installed mods could not be checked.";
    } else {
        r.unavailable = "scan_failed";
        r.message = "The local Arma Reforger addon folder could not be read, so installed mods could not be checked.";
    }
    return r;
}

ModReadiness scan_readiness(std::optional<std::filesystem::path> const& addons_dir, std::vector<ServerMod> const& mods)
{
    if (!addons_dir)
        return readiness_unavailable(ReadinessUnavailable::NoAddonsDirectory);

    // Only the installed versions of required mods matter, so the scan keeps nothing else: a
    // folder of thousands of addons is read once and counted.
    struct Wanted {
        std::string id;
        std::optional<std::string> version;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(mods.size());
    for (auto const& mod : mods)
        wanted.push_back({text::ascii_upper(mod.id), std::nullopt});
    std::ranges::sort(wanted, {}, &Wanted::id);
    auto const dedup = std::ranges::unique(wanted, {}, &Wanted::id);
    wanted.erase(dedup.begin(), dedup.end());

    ModReadiness r;
    platform::FolderFiles files(*addons_dir);
    std::string relative;
    auto const listed = files.each_folder([&](std::string_view name) {
        if (!text::is_valid_utf8(name))
            return;
        auto const id = addon_folder_id(name);
        if (!id)
            return;
        ++r.installedTotal;
        relative.assign(name).append("/ServerData.json");
        auto addon = read_installed_addon(files, relative, *id);
        auto const found = std::ranges::lower_bound(wanted, addon.id, {}, &Wanted::id);
        // When two folders hold the same id, the one listed last wins.
        if (found != wanted.end() && found->id == addon.id)
            found->version = std::move(addon.version);
    });
    if (!listed) {
        auto const error = listed.error().error_code();
        bool const gone = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
        return readiness_unavailable(gone ? ReadinessUnavailable::NoAddonsDirectory : ReadinessUnavailable::ScanFailed);
    }

    r.available = true;
    r.required = static_cast<std::uint32_t>(mods.size());
    for (auto const& mod : mods) {
        auto const upper = text::ascii_upper(mod.id);
        auto const found = std::ranges::lower_bound(wanted, upper, {}, &Wanted::id);
        if (!found->version) {
            ++r.missing;
            // Sizes come from the service; their sum is held at the largest value rather than
            // wrapping around to a small number.
            if (mod.sizeKnown && mod.size > 0)
                r.missingBytes = mod.size > std::numeric_limits<std::uint64_t>::max() - r.missingBytes
                    ? std::numeric_limits<std::uint64_t>::max()
                    : r.missingBytes + mod.size;
            else
                ++r.unresolvedMods;
        } else if (*found->version == mod.version) {
            ++r.upToDate;
        } else {
            ++r.outdated;
        }
    }
    return r;
}

}  // namespace bkf
