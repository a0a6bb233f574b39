/*
 * Finds out whether GDI knows a family by enumerating the fonts of that face name; the first hit
 * settles it.
 */
#include "platform/FontFamilies.h"

#include <windows.h>

namespace bkf::platform {

bool font_family_installed(std::string const& family)
{
    // Zero for an empty name or invalid UTF-8; an empty face name would otherwise enumerate every
    // family.
    int const size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, family.data(), static_cast<int>(family.size()), nullptr, 0);
    LOGFONTW wanted{};
    // A face name holds at most LF_FACESIZE characters with its terminator.
    if (size <= 0 || size >= LF_FACESIZE)
        return false;
    // With an explicit length no terminator is written; the zeroed structure supplies it.
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, family.data(), static_cast<int>(family.size()), wanted.lfFaceName, size);
    wanted.lfCharSet = DEFAULT_CHARSET;
    bool found = false;
    HDC const screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &wanted,
        [](LOGFONTW const*, TEXTMETRICW const*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            // Zero stops the enumeration.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

}  // namespace bkf::platform
