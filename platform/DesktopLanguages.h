#pragma once

// The languages the desktop asks programs to speak, and the language of the launcher's own
// texts outside the page (its desktop notifications).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::platform {

// The user's languages in order of preference, in gettext's form ("de_DE.UTF-8", "de", "C").
// On Linux GLib's reading of LANGUAGE, LC_ALL, LC_MESSAGES and LANG; on Windows the user's
// preferred interface languages.
std::vector<std::string> desktop_language_names();

// Sets up the translations of the launcher's own texts (`text_domain`). `chosen`, a language
// picked in the launcher's settings in gettext's form ("pt_BR"), comes before the desktop's.
// The compiled catalogues are looked for in BKF_LOCALE_DIR, else beside the executable
// ("locale", a build folder), else in the installed tree ("../share/locale"). Once, at start,
// before any other thread runs.
void use_message_language(std::optional<std::string> const& chosen, char const* text_domain);

}  // namespace bkf::platform
