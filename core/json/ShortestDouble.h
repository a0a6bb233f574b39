#pragma once

#include <cstddef>

namespace bkf::json {

inline constexpr std::size_t kShortestDoubleRoom = 32;

// Writes the shortest text that reads back as the same finite double, exactly as
// std::to_chars(first, last, value) does, and returns its end. `out` has room for
// kShortestDoubleRoom bytes.
char* write_shortest_double(char* out, double value);

}  // namespace bkf::json
