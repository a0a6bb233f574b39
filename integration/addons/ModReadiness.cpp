#include "integration/addons/ModReadiness.h"

#include "core/text/Utf8.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <array>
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
        field<R>("id", &R::id, Requirement::Required),
        field<R>("name", &R::name),
        field<R>("revision", &R::revision),
    };
};

}  // namespace bkf::json

namespace bkf {

namespace {

using AddonId = std::array<char, 16>;

std::string_view view_of(AddonId const& id) { return {id.data(), id.size()}; }

// `digits` upper-cased when it is exactly 16 hexadecimal digits.
std::optional<AddonId> parse_addon_id(std::string_view digits)
{
    if (digits.size() != 16)
        return std::nullopt;
    AddonId id;
    for (std::size_t i = 0; i < 16; ++i) {
        char const c = digits[i];
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            id[i] = c;
        else if (c >= 'a' && c <= 'f')
            id[i] = static_cast<char>(c - 'a' + 'A');
        else
            return std::nullopt;
    }
    return id;
}

std::optional<AddonId> folder_addon_id(std::string_view name)
{
    auto const underscore = name.rfind('_');
    if (underscore == std::string_view::npos)
        return std::nullopt;
    return parse_addon_id(name.substr(underscore + 1));
}

// Decodes the text of a ServerData.json into `data`, whose buffers are reused from one file
// to the next; false when it is not a valid one.
bool decode_server_data(std::string_view raw, ServerData& data)
{
    if (!text::is_valid_utf8(raw))
        return false;
    while (raw.starts_with("\xEF\xBB\xBF"))
        raw.remove_prefix(3);
    auto const element = json::parse(text::trim_unicode(raw));
    if (!element)
        return false;
    // Members the file leaves out keep nothing of the previous file.
    data.name.clear();
    data.revision.reset();
    return json::decode_value(*element, data).has_value();
}

}  // namespace

std::optional<std::string> addon_folder_id(std::string_view name)
{
    auto const id = folder_addon_id(name);
    if (!id)
        return std::nullopt;
    return std::string(view_of(*id));
}

std::optional<InstalledAddon> parse_server_data(std::string_view raw)
{
    ServerData data;
    if (!decode_server_data(raw, data))
        return std::nullopt;
    auto const id = parse_addon_id(text::trim_unicode(data.id));
    if (!id)
        return std::nullopt;
    return InstalledAddon{std::string(view_of(*id)), data.name, data.revision ? data.revision->version : std::string()};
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
    ServerData data;
    auto const listed = files.each_folder([&](std::string_view name) {
        if (!text::is_valid_utf8(name))
            return;
        auto const folder_id = folder_addon_id(name);
        if (!folder_id)
            return;
        ++r.installedTotal;
        // The file's id and version when the file is valid and names a 16-digit id; otherwise
        // the folder's id with no version.
        AddonId id = *folder_id;
        std::string_view version;
        relative.assign(name).append("/ServerData.json");
        if (auto const text = files.read(relative, kMaxServerDataBytes); text && decode_server_data(*text, data))
            if (auto const file_id = parse_addon_id(text::trim_unicode(data.id))) {
                id = *file_id;
                version = data.revision ? std::string_view(data.revision->version) : std::string_view();
            }
        auto const found = std::ranges::lower_bound(wanted, view_of(id), {}, &Wanted::id);
        // When two folders hold the same id, the one listed last wins.
        if (found != wanted.end() && found->id == view_of(id))
            found->version = std::string(version);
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
        // A folder without a readable version is installed in no version anyone can name.
        auto installed = found->version && !found->version->empty() ? found->version : std::nullopt;
        r.mods.push_back(ModState{mod.id,
                                  !found->version                      ? "missing"
                                      : *found->version == mod.version ? "installed"
                                                                       : "outdated",
                                  std::move(installed)});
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
