#pragma once

// How one command is declared: its name, how it runs, the function that does its work and the
// keys of its arguments (given here for one argument, read from an argument record for more). The argument and result types are
// the function's own, so the dispatcher (which decodes the arguments and encodes the result) and the page's generated command
// layer are both derived from the one declaration.

#include "app/commands/CommandError.h"
#include "core/concurrency/Task.h"
#include "core/json/Record.h"

#include <array>
#include <cstddef>
#include <expected>
#include <string_view>
#include <tuple>
#include <utility>

namespace bkf {

struct AppState;

// What a command gives back: its result, or the envelope of its failure.
template <class T>
using Answer = std::expected<T, CommandError>;

enum class Runs {
    // Started on the thread that delivers the invocation, in the order invocations arrive;
    // such a command may still wait (the state commands save on the blocking pool).
    OnCaller,
    // Started on the task pool; any number may be in flight and they answer as they finish.
    OnTaskPool,
};

// The work of a command: the services it borrows and its decoded arguments, by value.
template <class Result, class... Args>
using CommandFunction = Task<Answer<Result>> (*)(AppState*, Args...);

template <class Result, class... Args>
struct CommandDeclaration {
    using ResultType = Result;
    using Arguments = std::tuple<Args...>;

    std::string_view name;
    Runs runs;
    CommandFunction<Result, Args...> run;
    // The key of each argument in the invocation's argument object, in the function's order.
    std::array<std::string_view, sizeof...(Args)> keys;
};

// A command of at most one argument: the argument's key is given here.
template <class Result, class... Args, class... Keys>
    requires(sizeof...(Args) == sizeof...(Keys) && sizeof...(Args) <= 1)
constexpr CommandDeclaration<Result, Args...> command(std::string_view name, Runs runs, CommandFunction<Result, Args...> run,
                                                      Keys... keys)
{
    return {name, runs, run, {std::string_view(keys)...}};
}

namespace detail {

template <class Fields>
struct FieldValues;
template <class R, class... T>
struct FieldValues<std::tuple<json::Field<R, T>...>> {
    using type = std::tuple<T...>;
};

}  // namespace detail

// A command of more arguments takes them as one record (see CommandArguments.h): its fields'
// keys and types are the command's, in their order, and the function is given the record.
template <class Result, class Record>
struct RecordCommandDeclaration {
    using ResultType = Result;
    using Fields = std::remove_cvref_t<decltype(json::RecordTraits<Record>::fields)>;
    using Arguments = typename detail::FieldValues<Fields>::type;

    std::string_view name;
    Runs runs;
    Task<Answer<Result>> (*function)(AppState*, Record);
    std::array<std::string_view, std::tuple_size_v<Fields>> keys;

    template <class... Values>
    Task<Answer<Result>> run(AppState* state, Values&&... values) const
    {
        Record record;
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            ((record.*(std::get<K>(json::RecordTraits<Record>::fields).member) = std::forward<Values>(values)), ...);
        }(std::index_sequence_for<Values...>{});
        return function(state, std::move(record));
    }
};

template <class Result, class Record>
    requires(std::tuple_size_v<std::remove_cvref_t<decltype(json::RecordTraits<Record>::fields)>> > 1)
constexpr RecordCommandDeclaration<Result, Record> command(std::string_view name, Runs runs,
                                                           Task<Answer<Result>> (*run)(AppState*, Record))
{
    using Fields = std::remove_cvref_t<decltype(json::RecordTraits<Record>::fields)>;
    return {name, runs, run,
            json::detail::field_keys(json::RecordTraits<Record>::fields, std::make_index_sequence<std::tuple_size_v<Fields>>{})};
}

}  // namespace bkf
