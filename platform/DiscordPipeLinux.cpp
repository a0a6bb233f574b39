#include "platform/DiscordPipe.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bkf::platform {

std::vector<std::filesystem::path> discord_ipc_folders()
{
    std::filesystem::path base = "/tmp";
    for (char const* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        if (char const* value = std::getenv(name); value && value[0] != '\0') {
            base = value;
            break;
        }
    }
    return {base, base / "app/com.discordapp.Discord", base / "app/com.discordapp.DiscordCanary", base / "snap.discord",
            base / ".flatpak/com.discordapp.Discord/xdg-run"};
}

std::expected<std::unique_ptr<DiscordPipe>, SystemError> DiscordPipe::connect(std::vector<std::filesystem::path> const& folders,
                                                                                std::shared_ptr<Interrupt> interrupt)
{
    SystemError last{"connect", ENOENT};
    for (auto const& folder : folders) {
        for (int i = 0; i < 10; ++i) {
            std::string const path = (folder / ("discord-ipc-" + std::to_string(i))).string();
            sockaddr_un address{};
            if (path.size() >= sizeof address.sun_path)
                continue;
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (!fd)
                return std::unexpected(SystemError{"socket", errno});
            if (::connect(fd.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0)
                return std::unique_ptr<DiscordPipe>(new DiscordPipe(fd.release(), interrupt));
            last = SystemError{"connect", errno};
        }
    }
    return std::unexpected(last);
}

std::unique_ptr<DiscordPipe> DiscordPipe::adopt(int fd, std::shared_ptr<Interrupt> interrupt)
{
    return std::unique_ptr<DiscordPipe>(new DiscordPipe(fd, std::move(interrupt)));
}

DiscordPipe::DiscordPipe(int fd, std::shared_ptr<Interrupt> interrupt)
    : m_fd(fd)
    , m_interrupt(std::move(interrupt))
{
    // Non-blocking, so that no send waits past its deadline for a peer that stopped reading.
    int const flags = ::fcntl(m_fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd.get(), F_SETFL, flags | O_NONBLOCK);
}

DiscordPipe::~DiscordPipe() = default;

std::expected<void, SystemError> DiscordPipe::wait(short events, Deadline deadline)
{
    for (;;) {
        if (m_interrupt && m_interrupt->raised())
            return std::unexpected(SystemError{"poll", ECANCELED});
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected(SystemError{"poll", ETIMEDOUT});
        pollfd fds[2] = {{m_fd.get(), events, 0}, {-1, POLLIN, 0}};
        if (m_interrupt)
            fds[1].fd = static_cast<int>(reinterpret_cast<std::intptr_t>(m_interrupt->native_handle()));
        int const ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return std::unexpected(SystemError{"poll", errno});
        if (fds[1].revents & POLLIN)
            return std::unexpected(SystemError{"poll", ECANCELED});
        if (fds[0].revents)
            return {};
    }
}

std::expected<void, SystemError> DiscordPipe::write_all(std::span<std::byte const> bytes, Deadline deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::send(m_fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(SystemError{"send", errno});
            if (auto ready = wait(POLLOUT, deadline); !ready)
                return ready;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, SystemError> DiscordPipe::read_exact(std::span<std::byte> out, Deadline deadline)
{
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t const n = ::recv(m_fd.get(), out.data() + done, out.size() - done, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(SystemError{"recv", errno});
            if (auto ready = wait(POLLIN, deadline); !ready)
                return ready;
            continue;
        }
        if (n == 0)
            return std::unexpected(SystemError{"recv", ECONNRESET});
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace bkf::platform
