#pragma once

#include "core/Try.h"
// Declarative JSON records. A record type describes its members once, in declaration order,
// through RecordTraits; decoding and encoding both follow that description:
// - decoding accepts an object (unknown keys ignored, a default for every absent member,
//   duplicated known keys rejected) or an array of the members' values in declaration order
//   (missing trailing values take their defaults);
// - decoding is strict about types: null only for std::optional members, integers within
//   their width, no fractions for integers;
// - encoding writes every key in declaration order, an empty optional as null, except for
//   members marked WhenAbsent::Omit, which are left out.

#include "core/json/JsonWriter.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <simdjson.h>

namespace bkf::json {

using Element = simdjson::dom::element;

struct DecodeError {
    std::string message;
};

using DecodeResult = std::expected<void, DecodeError>;

enum class Requirement { Optional, Required };
enum class WhenAbsent { WriteNull, Omit };

template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
    Requirement requirement;
    WhenAbsent when_absent;
};

template <class R, class T, class C>
constexpr Field<R, T> field(std::string_view key, T C::*member, Requirement requirement = Requirement::Optional,
                            WhenAbsent when_absent = WhenAbsent::WriteNull)
{
    return Field<R, T>{key, static_cast<T R::*>(member), requirement, when_absent};
}

// Specialise with `static constexpr std::string_view name` and `static constexpr auto fields`
// (a std::tuple of Field).
template <class R>
struct RecordTraits;

// Specialise with `static constexpr std::array<std::pair<std::string_view, E>, N> names`.
template <class E>
struct EnumTraits;

template <class R>
concept Record = requires { RecordTraits<R>::fields; };

template <class E>
concept NamedEnum = requires { EnumTraits<E>::names; };

template <class T>
struct IsOptional : std::false_type { };
template <class T>
struct IsOptional<std::optional<T>> : std::true_type { };

// --- Diagnostics, in the wording of common JSON decoders.
std::string describe(Element e);
DecodeError invalid_type(Element e, std::string_view expected);
DecodeError missing_field(std::string_view key);
DecodeError duplicate_field(std::string_view key);
DecodeError unknown_variant(std::string_view value, std::string_view expected_list);

// --- Parsing. The element stays valid until the next parse on the same thread.
// Text that is not one complete JSON value (a byte-order mark included) is an error.
std::expected<Element, DecodeError> parse(std::string_view text);
// The same, reading `text` where it lies when its allocation holds kParsePadding bytes past
// its end (see reserve_parse_padding); other text is copied first, as parse does.
inline constexpr std::size_t kParsePadding = simdjson::SIMDJSON_PADDING;
std::expected<Element, DecodeError> parse_in_place(std::string const& text);
void reserve_parse_padding(std::string& text);

// --- Decoding of single values.
DecodeResult decode_value(Element e, bool& out);
DecodeResult decode_value(Element e, std::string& out);
DecodeResult decode_value(Element e, std::uint16_t& out);
DecodeResult decode_value(Element e, std::uint32_t& out);
DecodeResult decode_value(Element e, std::uint64_t& out);
DecodeResult decode_value(Element e, std::int64_t& out);
DecodeResult decode_value(Element e, double& out);
// Already-encoded JSON of a T, carried as a member of a reply: written as it is (never
// decoded).
template <class T>
struct Encoded {
    std::string text = "null";
};

// A member of type Element keeps the value undecoded, for the caller to process in place.
inline DecodeResult decode_value(Element e, Element& out)
{
    out = e;
    return {};
}
template <class T>
DecodeResult decode_value(Element e, std::optional<T>& out);
template <class T>
DecodeResult decode_value(Element e, std::vector<T>& out);
template <NamedEnum E>
DecodeResult decode_value(Element e, E& out);
template <Record R>
DecodeResult decode_value(Element e, R& out);

template <class T>
DecodeResult decode_value(Element e, std::optional<T>& out)
{
    if (e.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto r = decode_value(e, value); !r)
        return r;
    out = std::move(value);
    return {};
}

template <class T>
DecodeResult decode_value(Element e, std::vector<T>& out)
{
    simdjson::dom::array array;
    if (e.get(array) != simdjson::SUCCESS)
        return std::unexpected(invalid_type(e, "a sequence"));
    out.clear();
    out.reserve(array.size());
    for (Element item : array) {
        if (auto r = decode_value(item, out.emplace_back()); !r)
            return r;
    }
    return {};
}

template <NamedEnum E>
DecodeResult decode_value(Element e, E& out)
{
    std::string_view text;
    if (e.get(text) != simdjson::SUCCESS)
        return std::unexpected(invalid_type(e, "a string"));
    for (auto const& [name, value] : EnumTraits<E>::names) {
        if (name == text) {
            out = value;
            return {};
        }
    }
    std::string list;
    for (auto const& [name, value] : EnumTraits<E>::names) {
        if (!list.empty())
            list += ", ";
        list += '`';
        list += name;
        list += '`';
    }
    return std::unexpected(unknown_variant(text, list));
}

template <NamedEnum E>
constexpr std::string_view enum_name(E value)
{
    for (auto const& [name, v] : EnumTraits<E>::names)
        if (v == value)
            return name;
    return {};
}

namespace detail {

template <class Tuple, std::size_t... I>
constexpr auto field_keys(Tuple const& fields, std::index_sequence<I...>)
{
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(fields).key...};
}

// False, with `error` set, when the member fails.
template <class R, class F>
bool decode_field(F const& f, bool seen, Element value, R& out, DecodeResult& error)
{
    if (!seen) {
        if (f.requirement != Requirement::Required)
            return true;
        error = std::unexpected(missing_field(f.key));
        return false;
    }
    auto r = decode_value(value, out.*(f.member));
    if (r)
        return true;
    error = std::move(r);
    return false;
}

}  // namespace detail

namespace detail {

template <Record R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<R>::fields)>>;

// The value given for each member, found by key in the object form or by position in the
// array form.
template <Record R>
struct GivenFields {
    std::array<Element, field_count<R>> value{};
    std::array<bool, field_count<R>> seen{};
};

// Key comparison without a library call: member names are short, and a page has thousands.
inline bool same_key(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    std::size_t const n = a.size();
    if (n >= 8) {
        // Whole words, the last one overlapping the one before it.
        for (std::size_t i = 0;; i += 8) {
            std::size_t const at = i + 8 <= n ? i : n - 8;
            std::uint64_t x, y;
            std::memcpy(&x, a.data() + at, 8);
            std::memcpy(&y, b.data() + at, 8);
            if (x != y)
                return false;
            if (at + 8 == n)
                return true;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

template <Record R>
DecodeResult gather_fields(Element e, GivenFields<R>& given)
{
    constexpr auto const& fields = RecordTraits<R>::fields;
    constexpr std::size_t N = field_count<R>;
    static constexpr auto keys = field_keys(fields, std::make_index_sequence<N>{});

    if (e.is_object()) {
        // Bodies usually list members in declaration order, so the member after the last
        // match is tried first.
        std::size_t next = 0;
        for (auto [key, value] : simdjson::dom::object(e)) {
            for (std::size_t tried = 0; tried < N; ++tried) {
                std::size_t const i = next + tried < N ? next + tried : next + tried - N;
                if (!same_key(keys[i], key))
                    continue;
                if (given.seen[i])
                    return std::unexpected(duplicate_field(keys[i]));
                given.seen[i] = true;
                given.value[i] = value;
                next = i + 1 == N ? 0 : i + 1;
                break;
            }
        }
        return {};
    }
    if (e.is_array()) {
        std::size_t i = 0;
        for (Element value : simdjson::dom::array(e)) {
            if (i == N)
                return std::unexpected(DecodeError{"invalid length, expected struct " + std::string(RecordTraits<R>::name)
                                                   + " with " + std::to_string(N) + " elements"});
            given.value[i] = value;
            given.seen[i] = true;
            ++i;
        }
        return {};
    }
    return std::unexpected(invalid_type(e, "struct " + std::string(RecordTraits<R>::name)));
}

}  // namespace detail

template <Record R>
DecodeResult decode_record(Element e, R& out)
{
    constexpr auto const& fields = RecordTraits<R>::fields;
    detail::GivenFields<R> given;
    if (auto r = detail::gather_fields(e, given); !r)
        return r;
    DecodeResult result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (detail::decode_field(std::get<I>(fields), given.seen[I], given.value[I], out, result) && ...);
    }(std::make_index_sequence<detail::field_count<R>>{});
    return result;
}

template <Record R>
DecodeResult decode_value(Element e, R& out)
{
    return decode_record(e, out);
}

// Parses `text` and decodes it as one T.
template <class T>
std::expected<T, DecodeError> decode_json(std::string_view text)
{
    auto element = TRY(parse(text));
    T value{};
    TRY(decode_value(element, value));
    return value;
}

// --- Encoding.
inline void encode_value(JsonWriter& w, bool v) { w.boolean(v); }
inline void encode_value(JsonWriter& w, std::string const& v) { w.string(v); }
inline void encode_value(JsonWriter& w, std::uint16_t v) { w.number(static_cast<std::uint64_t>(v)); }
inline void encode_value(JsonWriter& w, std::uint32_t v) { w.number(static_cast<std::uint64_t>(v)); }
inline void encode_value(JsonWriter& w, std::uint64_t v) { w.number(v); }
inline void encode_value(JsonWriter& w, std::int64_t v) { w.number(v); }
inline void encode_value(JsonWriter& w, double v) { w.number(v); }
template <class T>
void encode_value(JsonWriter& w, Encoded<T> const& v)
{
    w.raw(v.text);
}
inline void encode_value(JsonWriter& w, std::nullptr_t) { w.null(); }

// Values by key, written as an object in the order they are held.
template <class T>
struct KeyedValues {
    std::vector<std::pair<std::string, T>> entries;
};
template <class T>
void encode_value(JsonWriter& w, KeyedValues<T> const& v);
template <class T>
void encode_value(JsonWriter& w, std::optional<T> const& v);
template <class T>
void encode_value(JsonWriter& w, std::vector<T> const& v);
template <NamedEnum E>
void encode_value(JsonWriter& w, E v);
template <Record R>
void encode_value(JsonWriter& w, R const& r);

template <class T>
void encode_value(JsonWriter& w, std::optional<T> const& v)
{
    if (v)
        encode_value(w, *v);
    else
        w.null();
}

template <class T>
void encode_value(JsonWriter& w, std::vector<T> const& v)
{
    w.begin_array();
    for (auto const& item : v)
        encode_value(w, item);
    w.end_array();
}

template <NamedEnum E>
void encode_value(JsonWriter& w, E v)
{
    w.string(enum_name(v));
}

template <class T>
void encode_value(JsonWriter& w, KeyedValues<T> const& v)
{
    w.begin_object();
    for (auto const& [key, value] : v.entries) {
        w.text_key(key);
        encode_value(w, value);
    }
    w.end_object();
}

namespace detail {

template <class R, std::size_t I>
struct MemberToken {
    static constexpr std::string_view key = std::get<I>(RecordTraits<R>::fields).key;
    static constexpr auto value = member_token<key.size()>(key);
};

}  // namespace detail

template <Record R>
void encode_value(JsonWriter& w, R const& r)
{
    w.begin_object();
    constexpr auto const& fields = RecordTraits<R>::fields;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
            auto const& fd = std::get<J>(fields);
            auto const& value = r.*(fd.member);
            if constexpr (IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
                if (fd.when_absent == WhenAbsent::Omit && !value)
                    return;
            }
            w.member(detail::MemberToken<R, J>::value);
            encode_value(w, value);
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>>{});
    w.end_object();
}

// `size_hint` reserves the output up front: large results then grow without copies.
template <class T>
std::string encode_json(T const& value, Layout layout = Layout::Compact, std::size_t size_hint = 0)
{
    JsonWriter w(layout);
    w.reserve(size_hint);
    encode_value(w, value);
    return std::move(w).take();
}

}  // namespace bkf::json
