#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::json {

enum class Layout {
    Compact,
    // Two spaces per level, ": " after keys, line feeds between members, "[]" and "{}" when
    // empty, no line feed at the end: the layout of the state file.
    Pretty,
};

// A small streaming writer. The caller is responsible for well-formed nesting; the writer
// takes care of separators, indentation and escaping.
//
// Replies of several hundred kilobytes are written member by member, so the writer keeps a
// cursor into a buffer it grows itself: each token costs one bounds check and one copy.
class JsonWriter {
public:
    explicit JsonWriter(Layout layout = Layout::Compact)
        : m_layout(layout)
    {
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // `name` is written as it is: keys are the program's own names, never outside text.
    void key(std::string_view name);
    // A key that is outside text (an id from the service), escaped as a string is.
    void text_key(std::string_view name);

    void null();
    void boolean(bool value);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void number(double value);
    void string(std::string_view value);
    // Inserts already-encoded JSON as one value.
    void raw(std::string_view json);

    // The key of an object member as a ready token `,"name":` (see member_token below), for
    // records whose member names are known at compile time.
    template <std::size_t N>
    void member(std::array<char, N> const& token)
    {
        if (m_layout == Layout::Pretty) {
            key(std::string_view(token.data() + 2, N - 4));
            return;
        }
        char* p = room(N);
        if (m_has_value) {
            std::memcpy(p, token.data(), N);
            m_used += N;
        } else {
            std::memcpy(p, token.data() + 1, N - 1);
            m_used += N - 1;
        }
        m_has_value = true;
        m_after_key = true;
    }

    // A point to return to, taking back whatever was written since, finished or not.
    struct Mark {
        std::size_t used;
        std::size_t depth;
        bool has_value;
        bool after_key;
    };
    Mark mark() const { return {m_used, m_depth, m_has_value, m_after_key}; }
    void rewind(Mark mark)
    {
        m_used = mark.used;
        m_depth = mark.depth;
        m_outer_has_value.resize(mark.depth);
        m_has_value = mark.has_value;
        m_after_key = mark.after_key;
    }

    std::string_view str() const& { return {m_out.data(), m_used}; }
    std::string take() &&
    {
        m_out.resize(m_used);
        return std::move(m_out);
    }
    void reserve(std::size_t n) { room(n); }

private:
    void before_value()
    {
        if (m_after_key) {
            m_after_key = false;
            return;
        }
        if (m_depth == 0)
            return;
        if (m_has_value)
            put(',');
        m_has_value = true;
        if (m_layout == Layout::Pretty)
            newline_indent();
    }
    void newline_indent();
    void open(char bracket);
    void close(char bracket);

    // A pointer to at least `n` writable bytes after what is written so far.
    char* room(std::size_t n)
    {
        if (m_out.size() - m_used < n)
            grow(n);
        return m_out.data() + m_used;
    }
    void grow(std::size_t n);
    void put(char c) { *room(1) = c, ++m_used; }
    void put(std::string_view s)
    {
        std::memcpy(room(s.size()), s.data(), s.size());
        m_used += s.size();
    }

    Layout m_layout;
    // Bytes past m_used are scratch space, not yet part of the text.
    std::string m_out;
    std::size_t m_used = 0;
    // Whether each open object or array already holds a value; the innermost is m_has_value.
    std::vector<bool> m_outer_has_value;
    bool m_has_value = false;
    std::size_t m_depth = 0;
    bool m_after_key = false;
};

// `,"name":` for a member name that needs no escaping.
template <std::size_t N>
constexpr std::array<char, N + 4> member_token(std::string_view name)
{
    std::array<char, N + 4> token{};
    token[0] = ',';
    token[1] = '"';
    for (std::size_t i = 0; i < N; ++i)
        token[i + 2] = name[i];
    token[N + 2] = '"';
    token[N + 3] = ':';
    return token;
}

// Writes `value` as a JSON string literal (quotes included) at `out`, which has room for
// escaped_size_bound(value.size()) bytes; returns the end of what was written.
char* write_json_string(char* out, std::string_view value);
constexpr std::size_t escaped_size_bound(std::size_t n) { return 6 * n + 2; }

// Appends `value` as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view value);

std::string to_json_string(std::string_view value);

}  // namespace bkf::json
