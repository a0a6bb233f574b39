#pragma once

#include <cstddef>
#include <span>

namespace bkf::platform {

// Fills `out` from the operating system's cryptographic random source. Returns false only
// when the source cannot be read at all.
bool fill_random(std::span<std::byte> out);

}  // namespace bkf::platform
