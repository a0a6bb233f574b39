/*
 * Converts between UTF-8 and UTF-16 with two system calls each: the first measures, the second
 * fills a string of that size. convert serves both directions out of UTF-16, and its flags decide
 * whether an unpaired surrogate is replaced or refused.
 */
#include "platform/WideText.h"

#include <windows.h>

namespace bkf::platform {

namespace {

std::optional<std::string> convert(std::wstring_view wide, DWORD flags)
{
    // The system call treats a length of zero as an error, so empty text would otherwise look like
    // a failed conversion.
    if (wide.empty())
        return std::string();
    int const size =
        WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // With WC_ERR_INVALID_CHARS an unpaired surrogate makes the measuring call return 0, which
    // ends here as nothing.
    if (size <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring to_wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    int const size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string to_utf8(std::wstring_view wide) { return convert(wide, 0).value_or(std::string()); }

std::optional<std::string> to_utf8_exactly(std::wstring_view wide) { return convert(wide, WC_ERR_INVALID_CHARS); }

}  // namespace bkf::platform
