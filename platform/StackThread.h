#pragma once

#include <cstddef>
#include <functional>

namespace bkf::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. False when the
// thread cannot be started.
bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> const& work);

}  // namespace bkf::platform
