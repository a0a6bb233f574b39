#include "platform/Random.h"

#include <bcrypt.h>
#include <windows.h>

namespace bkf::platform {

bool fill_random(std::span<std::byte> out)
{
    return BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG)
        == 0;
}

}  // namespace bkf::platform
