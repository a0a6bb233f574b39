#include "platform/Random.h"

#include <cerrno>
#include <sys/random.h>

namespace bkf::platform {

bool fill_random(std::span<std::byte> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t const n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace bkf::platform
