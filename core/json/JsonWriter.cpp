#include "core/json/JsonWriter.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>

namespace bkf::json {

namespace {

// True when any of the eight bytes is a control character, '"' or '\\'.
bool needs_escape(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t const below_space = (word - ones * 0x20) & ~word & highs;
    return below_space || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

// Length of the leading run that needs no escaping.
std::size_t plain_prefix(std::string_view value)
{
    std::size_t i = 0;
    while (i + 8 <= value.size()) {
        std::uint64_t word;
        std::memcpy(&word, value.data() + i, 8);
        if (needs_escape(word))
            break;
        i += 8;
    }
    while (i < value.size()) {
        auto const c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == '"' || c == '\\')
            break;
        ++i;
    }
    return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view value)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t const plain = plain_prefix(value);
    if (plain == value.size()) {
        out.append(value);
        out.push_back('"');
        return;
    }
    std::size_t run_start = 0;
    for (std::size_t i = plain; i < value.size(); ++i) {
        auto const c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(value, run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(value, run_start, value.size() - run_start);
    out.push_back('"');
}

std::string to_json_string(std::string_view value)
{
    std::string out;
    append_json_string(out, value);
    return out;
}

void JsonWriter::newline_indent()
{
    m_out.push_back('\n');
    m_out.append(m_depth * 2, ' ');
}

void JsonWriter::before_value()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_depth == 0)
        return;
    if (m_has_value)
        m_out.push_back(',');
    m_has_value = true;
    if (m_layout == Layout::Pretty)
        newline_indent();
}

void JsonWriter::key(std::string_view name)
{
    before_value();
    // Keys are the program's own member names, which never need escaping.
    m_out.push_back('"');
    m_out.append(name);
    m_out.append(m_layout == Layout::Pretty ? std::string_view("\": ") : std::string_view("\":"));
    m_after_key = true;
}

void JsonWriter::open(char bracket)
{
    before_value();
    m_out.push_back(bracket);
    m_outer_has_value.push_back(m_has_value);
    m_has_value = false;
    ++m_depth;
}

void JsonWriter::close(char bracket)
{
    bool const empty = !m_has_value;
    m_has_value = m_outer_has_value.back();
    m_outer_has_value.pop_back();
    --m_depth;
    if (m_layout == Layout::Pretty && !empty)
        newline_indent();
    m_out.push_back(bracket);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::null()
{
    before_value();
    m_out += "null";
}

void JsonWriter::boolean(bool value)
{
    before_value();
    m_out += value ? "true" : "false";
}

void JsonWriter::number(std::uint64_t value)
{
    before_value();
    char buf[24];
    auto const r = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, r.ptr);
}

void JsonWriter::number(std::int64_t value)
{
    before_value();
    char buf[24];
    auto const r = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, r.ptr);
}

void JsonWriter::number(double value)
{
    if (!std::isfinite(value)) {
        null();
        return;
    }
    before_value();
    // The shortest text that reads back as the same double.
    char buf[32];
    auto const r = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, r.ptr);
}

void JsonWriter::string(std::string_view value)
{
    before_value();
    append_json_string(m_out, value);
}

void JsonWriter::raw(std::string_view json)
{
    before_value();
    m_out += json;
}

}  // namespace bkf::json
