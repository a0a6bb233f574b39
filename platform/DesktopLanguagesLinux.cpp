#include "platform/DesktopLanguages.h"

#include "platform/OwnEnvironment.h"

#include <glib.h>
#include <libintl.h>

#include <clocale>
#include <cstring>

namespace bkf::platform {

std::vector<std::string> desktop_language_names()
{
    std::vector<std::string> names;
    for (char const* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    return names;
}

namespace {

std::filesystem::path locale_dir()
{
    if (char const* own = g_getenv("BKF_LOCALE_DIR"); own && *own)
        return own;
    std::error_code error;
    auto const executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "/usr/share/locale";
    auto beside = executable.parent_path() / "locale";
    if (std::filesystem::is_directory(beside, error))
        return beside;
    return executable.parent_path().parent_path() / "share" / "locale";
}

}  // namespace

void use_message_language(std::optional<std::string> const& chosen, char const* text_domain)
{
    std::setlocale(LC_ALL, "");
    // gettext passes LANGUAGE over while the messages' locale is "C"; C.UTF-8 is always there,
    // and lets a language chosen here or in LANGUAGE be spoken on a system set to "C".
    char const* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    if (chosen)
        set_own_variable_over("LANGUAGE", chosen->c_str());
    bindtextdomain(text_domain, locale_dir().c_str());
    bind_textdomain_codeset(text_domain, "UTF-8");
    textdomain(text_domain);
}

}  // namespace bkf::platform
