#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bkf {

// Lower-case 8-4-4-4-12 text of 16 bytes.
std::string format_uuid(std::array<std::uint8_t, 16> const& bytes);

// A random version-4 UUID (variant 10xx) from the operating system's cryptographic source.
std::string random_uuid_v4();

}  // namespace bkf
