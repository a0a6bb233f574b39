/*
 * Sizes the task pool; an unknown hardware count, 0, gives 2.
 */
#include "core/concurrency/Runtime.h"

#include <algorithm>
#include <thread>

namespace bkf {

std::size_t Runtime::task_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8); }

}  // namespace bkf
