#pragma once

#include <string>
#include <string_view>

namespace bkf::text {

// Writes `text` as a quoted string literal for messages: enclosed in double quotes, with
// backslash and double quote escaped, \t \r \n \0 for those controls, and \u{hex} for every
// other control, every character Unicode does not class as printable and every combining mark
// (Grapheme_Extend). Printable non-ASCII characters stay as they are. Invalid UTF-8 bytes are
// shown as U+FFFD.
std::string quote_for_message(std::string_view text);

// Outside input shown inside a message, without quotes: invalid UTF-8 as U+FFFD, every
// character a reader could not see as \u{hex} (so no escape sequence or line break reaches a
// terminal), and cut to at most `max_bytes` of the input at a character boundary, marked "…".
std::string shown_in_message(std::string_view text, std::size_t max_bytes);

bool is_printable(char32_t cp);
bool is_grapheme_extend(char32_t cp);

}  // namespace bkf::text
