/*
 * Fills the buffer from getrandom, calling it again until no byte is left or a call fails with
 * something other than EINTR.
 */
#include "platform/Random.h"

#include <cerrno>
#include <sys/random.h>

namespace bkf::platform {

std::expected<void, SystemError> fill_random(std::span<std::byte> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t const n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(SystemError{"getrandom", errno});
        }
        // getrandom may deliver fewer bytes than asked; the next call continues after them.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace bkf::platform
