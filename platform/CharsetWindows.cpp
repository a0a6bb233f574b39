/*
 * Converts text to UTF-8 by way of UTF-16. The UTF-16 labels are decoded here byte by byte, other
 * labels are looked up in a table of code pages for MultiByteToWideChar, and both paths end in
 * to_utf8.
 */
#include "platform/Charset.h"

#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>

namespace bkf::platform {

namespace {

// The code pages of the character sets services send, by their lower-case labels.
constexpr std::array<std::pair<std::string_view, UINT>, 16> kCodePages = {{
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1257", 1257},
    {"iso-8859-2", 28592},
    {"iso-8859-5", 28595},
    {"iso-8859-7", 28597},
    {"iso-8859-15", 28605},
    {"koi8-r", 20866},
    {"koi8-u", 21866},
    {"shift_jis", 932},
    {"gbk", 936},
    {"big5", 950},
    // Unified Hangul Code: what browsers decode "euc-kr" as, a superset of it that every Windows has.
    {"euc-kr", 949},
}};

}  // namespace

std::expected<std::string, SystemError> convert_to_utf8(std::string_view bytes, std::string const& charset)
{
    std::string label = charset;
    // Lowers ASCII letters only, whatever the locale, to match the table's labels.
    std::ranges::transform(label, label.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (label == "utf-16" || label == "utf-16le" || label == "utf-16be") {
        bool big_endian = label == "utf-16be";
        // Only plain "utf-16" looks for a byte order mark, and without one it is read as
        // little-endian. FE FF 00 41 is big-endian: the mark is dropped and 0x0041, "A", remains.
        if (label == "utf-16" && bytes.size() >= 2) {
            big_endian = static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF;
            if (big_endian || (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE))
                bytes.remove_prefix(2);
        }
        std::wstring wide;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            auto const a = static_cast<unsigned char>(bytes[i]);
            auto const b = static_cast<unsigned char>(bytes[i + 1]);
            wide.push_back(static_cast<wchar_t>(big_endian ? (a << 8 | b) : (b << 8 | a)));
        }
        // A last byte without its pair becomes one U+FFFD: five bytes give two units and the
        // replacement.
        if (bytes.size() % 2)
            wide.push_back(0xFFFD);
        return to_utf8(wide);
    }
    auto const found = std::ranges::find(kCodePages, std::string_view(label), &std::pair<std::string_view, UINT>::first);
    if (found == kCodePages.end())
        return std::unexpected(SystemError{"MultiByteToWideChar", ERROR_INVALID_PARAMETER});
    // The first call only measures, in UTF-16 units; the second fills a string of that size.
    // Without flags, bytes invalid in the code page do not make the call fail.
    int const n = MultiByteToWideChar(found->second, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // Empty text also gives 0, and that is no error.
    if (n == 0 && !bytes.empty())
        return std::unexpected(SystemError{"MultiByteToWideChar", static_cast<int>(GetLastError())});
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(found->second, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return to_utf8(wide);
}

}  // namespace bkf::platform
