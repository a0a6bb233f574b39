#pragma once

#include <cstdint>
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
class JsonWriter {
public:
    explicit JsonWriter(Layout layout = Layout::Compact) : m_layout(layout) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // `name` is written as it is: keys are the program's own names, never outside text.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void number(double value);
    void string(std::string_view value);
    // Inserts already-encoded JSON as one value.
    void raw(std::string_view json);

    std::string const& str() const& { return m_out; }
    std::string take() && { return std::move(m_out); }
    void reserve(std::size_t n) { m_out.reserve(n); }

private:
    void before_value();
    void newline_indent();
    void open(char bracket);
    void close(char bracket);

    Layout m_layout;
    std::string m_out;
    // Whether each open object or array already holds a value; the innermost is m_has_value.
    std::vector<bool> m_outer_has_value;
    bool m_has_value = false;
    std::size_t m_depth = 0;
    bool m_after_key = false;
};

// Appends `value` as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view value);

std::string to_json_string(std::string_view value);

}  // namespace bkf::json
