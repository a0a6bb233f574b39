// Whatever a peer on the Discord socket sends: handshake replies, pings, closes, garbage and
// absurd lengths must end in a failed or working session, never a crash or a hang.
#include "integration/presence/DiscordIpcClient.h"
#include "platform/DiscordPipe.h"

#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    // The peer's whole answer is queued up front, then its end closes.
    std::size_t written = 0;
    while (written < size) {
        ssize_t const n = send(fds[1], data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    bkf::DiscordIpcOptions options;
    options.application_id = "1318401572302577694";
    options.site_home_page = "https://brackenfield.gg/";
    options.exchange_timeout = std::chrono::milliseconds(50);
    if (auto session = bkf::DiscordIpcSession::start(bkf::platform::DiscordPipe::adopt(fds[0]), options)) {
        (void)session->set_activity(bkf::Activity{"Viewing x", "1/2 players", "Brackenfield launcher"});
        (void)session->clear_activity();
    }
    close(fds[1]);
    return 0;
}
