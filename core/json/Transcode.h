#pragma once

// Transcoding: writes a parsed value exactly as decoding it into T and encoding the result
// would, with the same checks and the same first error, but without building T. Large pages
// are passed on this way with no allocation per member.

#include "core/json/Record.h"

namespace bkf::json {

template <class T>
DecodeResult transcode_value(Element e, JsonWriter& w);

namespace detail {

template <class T>
struct IsVector : std::false_type { };
template <class T>
struct IsVector<std::vector<T>> : std::true_type { };

// Each record type's defaults, written for the members a body leaves out.
template <Record R>
R const& record_defaults()
{
    static R const defaults{};
    return defaults;
}

template <Record R, std::size_t I>
[[gnu::always_inline]] inline bool transcode_field(GivenFields<R> const& given, JsonWriter& w, DecodeResult& error)
{
    auto const& fd = std::get<I>(RecordTraits<R>::fields);
    using T = std::remove_cvref_t<decltype(std::declval<R const&>().*(fd.member))>;
    auto const& token = MemberToken<R, I>::value;
    if (!given.seen[I]) {
        if (fd.requirement == Requirement::Required) {
            error = std::unexpected(missing_field(fd.key));
            return false;
        }
        auto const& value = record_defaults<R>().*(fd.member);
        if constexpr (IsOptional<T>::value) {
            if (fd.when_absent == WhenAbsent::Omit && !value)
                return true;
        }
        w.member(token);
        encode_value(w, value);
        return true;
    }
    if constexpr (IsOptional<T>::value) {
        if (given.value[I].type() == simdjson::dom::element_type::NULL_VALUE) {
            if (fd.when_absent == WhenAbsent::Omit)
                return true;
            w.member(token);
            w.null();
            return true;
        }
    }
    w.member(token);
    auto r = transcode_value<T>(given.value[I], w);
    if (r)
        return true;
    error = std::move(r);
    return false;
}

}  // namespace detail

// A record's members as a parsed body gives them, gathered once: the record can then be
// transcoded and single members decoded without looking its keys up again.
template <Record R>
class GivenRecord {
public:
    DecodeResult gather(Element e) { return detail::gather_fields(e, m_given); }

    DecodeResult transcode(JsonWriter& w) const
    {
        DecodeResult result;
        w.begin_object();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (detail::transcode_field<R, I>(m_given, w, result) && ...);
        }(std::make_index_sequence<detail::field_count<R>>{});
        w.end_object();
        return result;
    }

    // Decodes the one member `key` (its default when the body leaves it out).
    template <class T>
    DecodeResult decode_member(std::string_view key, T& out) const
    {
        DecodeResult result;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
                auto const& fd = std::get<J>(RecordTraits<R>::fields);
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(std::declval<R const&>().*(fd.member))>, T>) {
                    if (fd.key != key)
                        return;
                    if (!m_given.seen[J])
                        out = detail::record_defaults<R>().*(fd.member);
                    else
                        result = decode_value(m_given.value[J], out);
                }
            };
            (one(std::integral_constant<std::size_t, I>{}), ...);
        }(std::make_index_sequence<detail::field_count<R>>{});
        return result;
    }

private:
    detail::GivenFields<R> m_given;
};

template <Record R>
DecodeResult transcode_record(Element e, JsonWriter& w)
{
    GivenRecord<R> given;
    if (auto r = given.gather(e); !r)
        return r;
    return given.transcode(w);
}

template <class T>
DecodeResult transcode_value(Element e, JsonWriter& w)
{
    if constexpr (std::is_same_v<T, std::string>) {
        std::string_view text;
        if (e.get(text) != simdjson::SUCCESS)
            return std::unexpected(invalid_type(e, "a string"));
        w.string(text);
        return {};
    } else if constexpr (IsOptional<T>::value) {
        if (e.type() == simdjson::dom::element_type::NULL_VALUE) {
            w.null();
            return {};
        }
        return transcode_value<typename T::value_type>(e, w);
    } else if constexpr (detail::IsVector<T>::value) {
        simdjson::dom::array array;
        if (e.get(array) != simdjson::SUCCESS)
            return std::unexpected(invalid_type(e, "a sequence"));
        w.begin_array();
        for (Element item : array) {
            if (auto r = transcode_value<typename T::value_type>(item, w); !r)
                return r;
        }
        w.end_array();
        return {};
    } else if constexpr (Record<T>) {
        return transcode_record<T>(e, w);
    } else {
        // Numbers, booleans and named enums hold no allocation: decode, then encode.
        T value{};
        if (auto r = decode_value(e, value); !r)
            return r;
        encode_value(w, value);
        return {};
    }
}

}  // namespace bkf::json
