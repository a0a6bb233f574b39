#pragma once

#include "platform/SystemError.h"

#include <cstddef>
#include <expected>
#include <span>

namespace bkf::platform {

// Fills `out` from the operating system's cryptographic random source; fails only when the
// source cannot be read at all.
std::expected<void, SystemError> fill_random(std::span<std::byte> out);

}  // namespace bkf::platform
