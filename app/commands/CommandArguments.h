#pragma once

// The arguments of the commands that take more than one, each as one record: its fields name
// their keys, so a key can never be handed to another argument of the same type, and the page's
// command layer reads the same fields.

#include "core/catalogue/Catalogue.h"
#include "core/json/Record.h"

#include <cstdint>
#include <string>

namespace bkf {

struct ServerHistoryArguments {
    std::string id;
    HistoryRange range = HistoryRange::OneDay;
};

struct JoinServerArguments {
    std::string id;
    std::string name;
};

struct WatchServerArguments {
    std::string id;
    std::string name;
    std::uint32_t minutes = 0;
};

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<ServerHistoryArguments> {
    using R = ServerHistoryArguments;
    static constexpr std::string_view name = "ServerHistoryArguments";
    static constexpr auto fields = std::tuple{field<R>("id", &R::id), field<R>("range", &R::range)};
};

template <>
struct RecordTraits<JoinServerArguments> {
    using R = JoinServerArguments;
    static constexpr std::string_view name = "JoinServerArguments";
    static constexpr auto fields = std::tuple{field<R>("id", &R::id), field<R>("name", &R::name)};
};

template <>
struct RecordTraits<WatchServerArguments> {
    using R = WatchServerArguments;
    static constexpr std::string_view name = "WatchServerArguments";
    static constexpr auto fields =
        std::tuple{field<R>("id", &R::id), field<R>("name", &R::name), field<R>("minutes", &R::minutes)};
};

}  // namespace bkf::json
