/*
 * Parses JSON text and decodes single elements into C++ values, with errors that name what was
 * found and what was expected. Each thread has one ParseState, so an element is good only until
 * that thread's next parse and should be decoded on the thread that parsed it. When a number is
 * beyond what the parser holds, parse_with rewrites the text and parses again, leaving the
 * original literals in the state. The decoders and describe() look them up there, to refuse or
 * report the number as the document wrote it.
 */
#include "core/json/Record.h"

#include "core/concurrency/PerThread.h"
#include "core/json/OutOfRangeNumbers.h"

#include <charconv>
#include <limits>

namespace bkf::json {

namespace {

// What a thread's last parse left: the parser that holds the document, and the literals
// rewritten in it; both live as long as its elements do.
struct ParseState {
    simdjson::dom::parser parser;
    std::vector<RewrittenNumber> rewritten;
};

ParseState& this_threads_parse()
{
    static PerThread<ParseState> states;
    return states.get();
}

// Finds the literal behind a double by its value. The type test comes first because a rewritten
// number is always parsed as a double, and the empty list lets ordinary documents skip the search.
RewrittenNumber const* rewritten(Element e)
{
    if (e.type() != simdjson::dom::element_type::DOUBLE)
        return nullptr;
    auto const& numbers = this_threads_parse().rewritten;
    if (numbers.empty())
        return nullptr;
    double const value = e.get_double().value();
    for (auto const& number : numbers)
        if (number.value == value)
            return &number;
    return nullptr;
}

}  // namespace

std::string describe(Element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::NULL_VALUE: return "null";
    case simdjson::dom::element_type::BOOL: return std::string("boolean `") + (e.get_bool().value() ? "true" : "false") + "`";
    case simdjson::dom::element_type::INT64: return "integer `" + std::to_string(e.get_int64().value()) + "`";
    case simdjson::dom::element_type::UINT64: return "integer `" + std::to_string(e.get_uint64().value()) + "`";
    case simdjson::dom::element_type::DOUBLE: {
        // Shows the document's own digits: 18446744073709551616 is reported as that integer, not
        // as the rounded double that replaced it.
        if (auto const* number = rewritten(e))
            return (number->integer ? "integer `" : "floating point `") + number->literal + "`";
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, e.get_double().value());
        return "floating point `" + std::string(buf, r.ptr) + "`";
    }
    case simdjson::dom::element_type::STRING: return "string " + to_json_string(e.get_string().value());
    case simdjson::dom::element_type::ARRAY: return "sequence";
    case simdjson::dom::element_type::OBJECT: return "map";
    }
    return "value";
}

DecodeError invalid_type(Element e, std::string_view expected)
{
    // Decoding 5 as a bool gives "invalid type: integer `5`, expected a boolean".
    return {"invalid type: " + describe(e) + ", expected " + std::string(expected)};
}

DecodeError missing_field(std::string_view key) { return {"missing field `" + std::string(key) + "`"}; }

DecodeError duplicate_field(std::string_view key) { return {"duplicate field `" + std::string(key) + "`"}; }

DecodeError unknown_variant(std::string_view value, std::string_view expected_list)
{
    return {"unknown variant `" + std::string(value) + "`, expected one of " + std::string(expected_list)};
}

namespace {

enum class Padding { Missing, Present };

std::expected<Element, DecodeError> parse_with(std::string_view text, Padding padding)
{
    // Each thread keeps one parser: parsing allocates only when a document outgrows it.
    ParseState& state = this_threads_parse();
    simdjson::dom::parser& parser = state.parser;
    // Cleared before anything can fail, so that literals of an earlier document are never matched
    // against this one.
    state.rewritten.clear();
    // A UTF-8 byte order mark is refused here, before the parser gets to judge it.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return std::unexpected(DecodeError{"expected value at line 1 column 1"});
    Element root;
    // simdjson reads some way past the end of its input. The last argument tells it to copy the
    // text into a padded buffer of its own, which is needed unless the caller's string has the
    // spare bytes.
    auto error = parser.parse(text.data(), text.size(), padding == Padding::Missing).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        // Perhaps only a literal beyond 64 bits and double: such a literal fails the member
        // that reads it, not the document.
        if (auto rewrite = rewrite_out_of_range_numbers(text)) {
            // Always copied, as the rewritten text has no promised padding. It may be freed on
            // leaving this block, because the parsed document keeps its strings in the parser.
            error = parser.parse(rewrite->text.data(), rewrite->text.size(), true).get(root);
            if (error == simdjson::SUCCESS)
                state.rewritten = std::move(rewrite->numbers);
        }
    }
    // Also reached when the second parse fails, for instance on a malformed number elsewhere; the
    // message is then that of the second parse.
    if (error != simdjson::SUCCESS)
        return std::unexpected(DecodeError{std::string("invalid JSON: ") + simdjson::error_message(error)});
    return root;
}

}  // namespace

std::expected<Element, DecodeError> parse(std::string_view text) { return parse_with(text, Padding::Missing); }

std::expected<Element, DecodeError> parse_in_place(std::string const& text)
{
    // Spare capacity counts as padding because it is memory the string already owns. Without
    // enough of it the text is copied, so the result is the same and only the cost differs.
    return parse_with(text, text.capacity() - text.size() >= kParsePadding ? Padding::Present : Padding::Missing);
}

void reserve_parse_padding(std::string& text)
{
    // Call this once the text is complete: later appends use up the spare bytes. Reserving may
    // move the buffer, which ends earlier views into it.
    if (text.capacity() - text.size() < kParsePadding)
        text.reserve(text.size() + kParsePadding);
}

DecodeResult decode_value(Element e, bool& out)
{
    if (e.get(out) != simdjson::SUCCESS)
        return std::unexpected(invalid_type(e, "a boolean"));
    return {};
}

DecodeResult decode_value(Element e, std::string& out)
{
    std::string_view s;
    if (e.get(s) != simdjson::SUCCESS)
        return std::unexpected(invalid_type(e, "a string"));
    // The view points into the parser's memory, so the copy is what outlives the next parse.
    out.assign(s);
    return {};
}

namespace {

// Widens to 64 bits first and checks the range of T once at the end, so 65536 for a u16 gives
// "invalid value: integer `65536`, expected u16". `out` is written only on success.
template <class T>
DecodeResult decode_unsigned(Element e, T& out, std::string_view name)
{
    std::uint64_t value = 0;
    switch (e.type()) {
    case simdjson::dom::element_type::INT64: {
        std::int64_t const v = e.get_int64().value();
        if (v < 0)
            return std::unexpected(
                DecodeError{"invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name)});
        value = static_cast<std::uint64_t>(v);
        break;
    }
    case simdjson::dom::element_type::UINT64: value = e.get_uint64().value(); break;
    default:
        // Only an oversized integer is an invalid value, since its kind is right and its size is
        // not. 1.5 and 1e400 fall through to an invalid type.
        if (auto const* number = rewritten(e); number && number->integer)
            return std::unexpected(
                DecodeError{"invalid value: integer `" + number->literal + "`, expected " + std::string(name)});
        return std::unexpected(invalid_type(e, name));
    }
    if (value > std::numeric_limits<T>::max())
        return std::unexpected(
            DecodeError{"invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(name)});
    out = static_cast<T>(value);
    return {};
}

}  // namespace

DecodeResult decode_value(Element e, std::uint16_t& out) { return decode_unsigned(e, out, "u16"); }
DecodeResult decode_value(Element e, std::uint32_t& out) { return decode_unsigned(e, out, "u32"); }
DecodeResult decode_value(Element e, std::uint64_t& out) { return decode_unsigned(e, out, "u64"); }

DecodeResult decode_value(Element e, std::int64_t& out)
{
    switch (e.type()) {
    case simdjson::dom::element_type::INT64: out = e.get_int64().value(); return {};
    // simdjson uses this type only for integers above the signed maximum, so there is no value
    // here that could fit.
    case simdjson::dom::element_type::UINT64:
        return std::unexpected(
            DecodeError{"invalid value: integer `" + std::to_string(e.get_uint64().value()) + "`, expected i64"});
    default:
        if (auto const* number = rewritten(e); number && number->integer)
            return std::unexpected(DecodeError{"invalid value: integer `" + number->literal + "`, expected i64"});
        return std::unexpected(invalid_type(e, "i64"));
    }
}

DecodeResult decode_value(Element e, double& out)
{
    switch (e.type()) {
    // Integers are accepted as doubles; beyond 2^53 the conversion may round.
    case simdjson::dom::element_type::INT64: out = static_cast<double>(e.get_int64().value()); return {};
    case simdjson::dom::element_type::UINT64: out = static_cast<double>(e.get_uint64().value()); return {};
    case simdjson::dom::element_type::DOUBLE:
        // Only a literal beyond the range of double is refused. An integer beyond 64 bits is taken
        // as its nearest double, which is the value the rewritten text already carries.
        if (auto const* number = rewritten(e); number && !number->integer)
            return std::unexpected(
                DecodeError{"invalid value: floating point `" + number->literal + "`, expected f64 (out of range)"});
        out = e.get_double().value();
        return {};
    default: return std::unexpected(invalid_type(e, "f64"));
    }
}

}  // namespace bkf::json
