#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bkf::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one scalar value starting at `pos`, advancing it. An ill-formed or truncated
// sequence yields U+FFFD and advances one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// Replaces every maximal ill-formed subsequence by U+FFFD, as browsers do when they decode
// a body, so that the result is always valid UTF-8.
std::string sanitize_utf8(std::string_view bytes);

// ISO-8859-1: every byte is the code point of the same value.
std::string latin1_to_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t cp);

// Cuts `text` to at most `max_bytes`, never inside a UTF-8 sequence.
void truncate_utf8(std::string& text, std::size_t max_bytes);

// Counts Unicode scalar values of valid UTF-8.
std::size_t count_code_points(std::string_view text);

bool is_unicode_white_space(char32_t cp);

// Trims Unicode white space (the White_Space property) at both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// Trims ASCII white space (space, tab, line feed, form feed, carriage return) at both ends.
std::string_view trim_ascii(std::string_view text);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

}  // namespace bkf::text
