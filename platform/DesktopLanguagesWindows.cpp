#include "platform/DesktopLanguages.h"

#include "platform/WideText.h"

#include <windows.h>

namespace bkf::platform {

std::vector<std::string> desktop_language_names()
{
    std::vector<std::string> names;
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return names;
    std::wstring buffer(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size))
        return names;
    // A list of "de-DE" names, each ended by a null, the list by another.
    for (wchar_t const* name = buffer.c_str(); *name; name += wcslen(name) + 1)
        names.push_back(to_utf8(name));
    return names;
}

// The window with its notifications is not built on Windows yet; the page speaks the language
// by itself.
void use_message_language(std::optional<std::string> const&, char const*) { }

}  // namespace bkf::platform
