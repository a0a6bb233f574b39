#pragma once

// Forwarding of errors held in a std::expected.
//
// TRY(expression): on an error, the enclosing function returns that error (as
// std::unexpected); otherwise TRY yields the value. A statement expression, which g++ and clang
// both accept; a coroutine cannot use it (a statement expression cannot hold co_return).
//
// CO_TRY(declaration, expression): the same for a coroutine, as a statement. On an error the
// coroutine co_returns it; otherwise `declaration` is initialised with the value:
//     CO_TRY(auto body, co_await api.fetch_text(path, {}));
// CO_TRY_VOID(expression) forwards the error of an expected without a value. The result is held
// by value, not by a reference that extends a temporary's life: GCC 12 does not keep such a
// temporary alive across a suspension.

#include <expected>
#include <utility>

#define TRY(expression)                                                                                                          \
    ({                                                                                                                           \
        auto&& try_result_ = (expression);                                                                                       \
        if (!try_result_)                                                                                                        \
            return std::unexpected(std::move(try_result_).error());                                                              \
        std::move(try_result_).value();                                                                                          \
    })

#define BKF_TRY_JOIN_(a, b) a##b
#define BKF_TRY_NAME_(line) BKF_TRY_JOIN_(co_try_result_, line)

#define CO_TRY(declaration, expression)                                                                                          \
    auto BKF_TRY_NAME_(__LINE__) = (expression);                                                                                 \
    if (!BKF_TRY_NAME_(__LINE__))                                                                                                \
        co_return std::unexpected(std::move(BKF_TRY_NAME_(__LINE__)).error());                                                   \
    declaration = std::move(BKF_TRY_NAME_(__LINE__)).value()

#define CO_TRY_VOID(expression)                                                                                                  \
    do {                                                                                                                         \
        auto co_try_result_ = (expression);                                                                                      \
        if (!co_try_result_)                                                                                                     \
            co_return std::unexpected(std::move(co_try_result_).error());                                                        \
    } while (false)
