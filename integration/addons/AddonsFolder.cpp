/*
 * Finds the addons folder by testing candidate paths in order, and reads the documents folder out
 * of XDG user-dirs text. Variables come through a lookup function passed in by the caller, so the
 * search does not depend on the real process environment.
 */
#include "integration/addons/AddonsFolder.h"

#include "platform/OwnEnvironment.h"
#include "platform/Utf8Path.h"

#include <algorithm>

namespace bkf {

namespace {

// Paths compared component by component: a trailing separator makes no difference.
std::filesystem::path comparable(std::filesystem::path const& p)
{
    std::filesystem::path out;
    // Iterating "a/b/" yields an empty last component; skipping it makes the path equal to "a/b".
    // Links and ".." are not resolved.
    for (auto const& part : p)
        if (!part.empty())
            out /= part;
    return out;
}

}  // namespace

EnvironmentLookup process_environment()
{
    return [](char const* name) { return platform::read_variable(name); };
}

std::optional<std::filesystem::path> find_addons_dir(EnvironmentLookup const& environment)
{
    std::vector<std::filesystem::path> candidates;
    // An override is the only candidate: if it is not a directory, the result is empty and the
    // default places are not tried.
    if (auto overridden = environment("BKF_ADDONS_DIR")) {
        candidates.push_back(platform::path_from_utf8(*overridden));
    } else {
        std::vector<std::filesystem::path> bases;
        for (auto const& base : default_document_bases(environment)) {
            auto const key = comparable(base);
            // The first of several equal bases stays, which keeps the order of preference.
            if (std::ranges::none_of(bases, [&](auto const& b) { return comparable(b) == key; }))
                bases.push_back(base);
        }
        for (auto const& base : bases)
            candidates.push_back(base / "My Games" / "ArmaReforger" / "addons");
    }
    for (auto const& candidate : candidates) {
        std::error_code error;
        // With the error_code overload, a path that cannot be examined counts as no directory
        // instead of throwing.
        if (!candidate.empty() && std::filesystem::is_directory(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg_documents_dir(std::string_view text, std::filesystem::path const& home)
{
    // A later valid line replaces an earlier one, while a malformed or relative value leaves the
    // earlier result in place.
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        auto const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#' || !line.starts_with("XDG_DOCUMENTS_DIR="))
            continue;
        // 18 is the length of "XDG_DOCUMENTS_DIR=".
        std::string_view value = line.substr(18);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        // The size test keeps a lone quote from serving as both the opening and the closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME/"))
            found = home / std::string(value.substr(6));
        else if (value == "$HOME")
            found = home;
        else if (value.starts_with("/"))
            found = platform::path_from_utf8(value);
    }
    return found;
}

}  // namespace bkf
