#pragma once

// The languages the launcher ships, and which of them a desktop's list of languages asks for.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bkf {

// BCP 47 tags, as the page's catalogues are named.
inline constexpr std::array<std::string_view, 8> kShippedLanguages = {"en", "de", "fr", "es", "pl", "ru", "cs", "pt-BR"};

// The shipped tag `tag` names, or nothing: tags are matched without regard to case, "_" and "-".
std::optional<std::string_view> shipped_language(std::string_view tag);

// The first of the desktop's language names (gettext's form, in order of preference:
// "pt_BR.UTF-8", "de_AT", "de", "C") that a shipped language serves, by the whole name, then by
// its language alone ("de_AT" is German, "pt" Brazilian Portuguese); English when none does.
std::string_view best_shipped_language(std::span<std::string const> desktop_names);

// A shipped tag in gettext's form ("pt-BR" is "pt_BR"), for LANGUAGE.
std::string gettext_language(std::string_view tag);

}  // namespace bkf
