#include "integration/addons/ModReadiness.h"

#include "core/text/Utf8.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <limits>
#include <map>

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

InstalledAddon read_installed_addon(platform::FolderFiles& addons, std::string const& folder_name, std::string const& folder_id)
{
    if (auto text = addons.read(folder_name + "/ServerData.json", kMaxServerDataBytes))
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
    std::error_code error;
    std::filesystem::directory_iterator it(*addons_dir, error);
    if (error) {
        bool const gone = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
        return readiness_unavailable(gone ? ReadinessUnavailable::NoAddonsDirectory : ReadinessUnavailable::ScanFailed);
    }

    std::vector<InstalledAddon> installed;
    platform::FolderFiles files(*addons_dir);
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::error_code entry_error;
        if (!it->is_directory(entry_error) || entry_error)
            continue;
        std::string const name = it->path().filename().string();
        if (!text::is_valid_utf8(name))
            continue;
        auto const id = addon_folder_id(name);
        if (!id)
            continue;
        installed.push_back(read_installed_addon(files, name, *id));
    }

    ModReadiness r;
    r.available = true;
    r.installedTotal = static_cast<std::uint32_t>(installed.size());
    std::ranges::stable_sort(installed, {}, &InstalledAddon::id);
    std::map<std::string, std::string, std::less<>> versions;
    for (auto const& addon : installed)
        versions[addon.id] = addon.version;

    r.required = static_cast<std::uint32_t>(mods.size());
    for (auto const& mod : mods) {
        auto const found = versions.find(text::ascii_upper(mod.id));
        if (found == versions.end()) {
            ++r.missing;
            // Sizes come from the service; their sum is held at the largest value rather than
            // wrapping around to a small number.
            if (mod.sizeKnown && mod.size > 0)
                r.missingBytes = mod.size > std::numeric_limits<std::uint64_t>::max() - r.missingBytes
                    ? std::numeric_limits<std::uint64_t>::max()
                    : r.missingBytes + mod.size;
            else
                ++r.unresolvedMods;
        } else if (found->second == mod.version) {
            ++r.upToDate;
        } else {
            ++r.outdated;
        }
    }
    return r;
}

}  // namespace bkf
