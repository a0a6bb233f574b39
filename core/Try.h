#pragma once

// TRY(expression): `expression` is a std::expected. On an error, the enclosing function returns
// that error (as std::unexpected); otherwise TRY yields the value. A statement expression, which
// g++ and clang both accept; it cannot be used in a coroutine, which returns with co_return.

#include <expected>
#include <utility>

#define TRY(expression)                                                                                                          \
    ({                                                                                                                           \
        auto&& try_result_ = (expression);                                                                                       \
        if (!try_result_)                                                                                                        \
            return std::unexpected(std::move(try_result_).error());                                                              \
        std::move(try_result_).value();                                                                                          \
    })
