/*
 * Finds the shipped language for a tag or for a desktop's list of names. Both lookups compare
 * through same_tag, which folds ASCII case and the two separators. The list search tries one name
 * whole and then by its language alone before moving to the next, so the desktop's order outranks
 * an exact match further down.
 */
#include "core/i18n/Language.h"

#include <algorithm>

namespace bkf {

namespace {

char folded(char c)
{
    if (c == '_')
        return '-';
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_tag(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

// "pt_BR.UTF-8@euro" is "pt_BR": the encoding and modifier say nothing of the language.
std::string_view bare_name(std::string_view name) { return name.substr(0, std::min(name.find('.'), name.find('@'))); }

}  // namespace

std::optional<std::string_view> shipped_language(std::string_view tag)
{
    for (auto const shipped : kShippedLanguages)
        if (same_tag(shipped, tag))
            return shipped;
    return std::nullopt;
}

std::string_view best_shipped_language(std::span<std::string const> desktop_names)
{
    for (auto const& full : desktop_names) {
        auto const name = bare_name(full);
        // Tested after the encoding is cut off, so "C.UTF-8" is skipped too.
        if (name.empty() || name == "C" || name == "POSIX")
            continue;
        if (auto exact = shipped_language(name))
            return *exact;
        auto const language = name.substr(0, name.find_first_of("_-"));
        // "pt_PT" matches no whole tag, but its "pt" equals "pt-BR" cut at the dash.
        for (auto const shipped : kShippedLanguages)
            if (same_tag(shipped.substr(0, shipped.find('-')), language))
                return shipped;
    }
    return kShippedLanguages.front();
}

std::string gettext_language(std::string_view tag)
{
    std::string out(tag);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

}  // namespace bkf
