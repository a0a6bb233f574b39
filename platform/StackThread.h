#pragma once

#include "platform/SystemError.h"

#include <cstddef>
#include <expected>
#include <functional>

namespace bkf::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it; fails when the
// thread cannot be started.
std::expected<void, SystemError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> const& work);

}  // namespace bkf::platform
