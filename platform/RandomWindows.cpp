/*
 * Fills the whole buffer with one BCryptGenRandom call and reports a non-zero status as a
 * SystemError.
 */
#include "platform/Random.h"

// windows.h first: bcrypt.h relies on its types.
#include <windows.h>

#include <bcrypt.h>

namespace bkf::platform {

std::expected<void, SystemError> fill_random(std::span<std::byte> out)
{
    // The null algorithm handle is accepted because the flag asks for the system's preferred
    // generator.
    NTSTATUS const status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0)
        return std::unexpected(SystemError{"BCryptGenRandom", static_cast<int>(status)});
    return {};
}

}  // namespace bkf::platform
