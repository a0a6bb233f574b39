#include "platform/Random.h"

#include <windows.h>
#include <bcrypt.h>

namespace bkf::platform {

bool fill_random(std::span<std::byte> out)
{
    return BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG)
        == 0;
}

}  // namespace bkf::platform
