#pragma once

// How one command is declared: its name, how it runs, the function that does its work and the
// keys of its arguments. The argument and result types are the function's own, so the
// dispatcher (which decodes the arguments and encodes the result) and the page's generated
// command layer are both derived from the one declaration.

#include "app/commands/CommandError.h"
#include "core/concurrency/Task.h"

#include <array>
#include <cstddef>
#include <expected>
#include <string_view>
#include <tuple>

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

template <class Result, class... Args, class... Keys>
    requires(sizeof...(Args) == sizeof...(Keys))
constexpr CommandDeclaration<Result, Args...> command(std::string_view name, Runs runs, CommandFunction<Result, Args...> run,
                                                      Keys... keys)
{
    return {name, runs, run, {std::string_view(keys)...}};
}

}  // namespace bkf
