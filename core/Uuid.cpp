#include "core/Uuid.h"

#include "platform/Random.h"

#include <cstdlib>
#include <span>

namespace bkf {

std::string format_uuid(std::array<std::uint8_t, 16> const& bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 0xF]);
    }
    return out;
}

std::string random_uuid_v4()
{
    std::array<std::uint8_t, 16> bytes{};
    // Without a random source there is no sound id to make; the process cannot go on safely.
    if (!platform::fill_random(std::as_writable_bytes(std::span(bytes))).has_value())
        std::abort();
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return format_uuid(bytes);
}

}  // namespace bkf
