#include "core/json/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace bkf::json {

void append_json_string(std::string& out, std::string_view value)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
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
    m_out.append(m_levels.size() * 2, ' ');
}

void JsonWriter::before_value()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_levels.empty())
        return;
    auto& level = m_levels.back();
    if (!level.empty)
        m_out.push_back(',');
    level.empty = false;
    if (m_layout == Layout::Pretty)
        newline_indent();
}

void JsonWriter::key(std::string_view name)
{
    before_value();
    append_json_string(m_out, name);
    m_out += m_layout == Layout::Pretty ? ": " : ":";
    m_after_key = true;
}

void JsonWriter::begin_object()
{
    before_value();
    m_out.push_back('{');
    m_levels.push_back({});
}

void JsonWriter::end_object()
{
    bool const empty = m_levels.back().empty;
    m_levels.pop_back();
    if (m_layout == Layout::Pretty && !empty)
        newline_indent();
    m_out.push_back('}');
}

void JsonWriter::begin_array()
{
    before_value();
    m_out.push_back('[');
    m_levels.push_back({});
}

void JsonWriter::end_array()
{
    bool const empty = m_levels.back().empty;
    m_levels.pop_back();
    if (m_layout == Layout::Pretty && !empty)
        newline_indent();
    m_out.push_back(']');
}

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
