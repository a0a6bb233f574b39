/*
 * Finds a listening Unix socket among a fixed set of folders and names, and moves bytes over it
 * without ever blocking in a system call other than poll. The search yields a descriptor whose
 * peer runs as the same user, and adopt wraps it in the pipe object that owns it from then on.
 * Connecting, writing and reading each try the operation first and fall back on one shared wait
 * when the kernel says it is not ready. That wait is where the deadline and the interrupt are
 * checked.
 */
#include "platform/DiscordPipe.h"

#include "core/Try.h"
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
        // A variable that is set but empty counts as unset, so the next name is tried.
        if (char const* value = std::getenv(name); value && value[0] != '\0') {
            base = value;
            break;
        }
    }
    // The order is the search order: connect tries all ten numbers in one folder before it moves
    // to the next.
    return {base, base / "app/com.discordapp.Discord", base / "app/com.discordapp.DiscordCanary", base / "snap.discord",
            base / ".flatpak/com.discordapp.Discord/xdg-run"};
}

struct DiscordPipe::Stream {
    UniqueFd fd;

    // Waits for `events` on the stream.
    std::expected<void, SystemError> wait(short events, Deadline deadline, Interrupt const* interrupt) const;
};

namespace {

// Waits until `events` are ready on `fd`, by the deadline ("poll", ETIMEDOUT), or until the
// interrupt is raised ("poll", ECANCELED).
std::expected<void, SystemError> wait_ready(int fd, short events, DiscordPipe::Deadline deadline, Interrupt const* interrupt)
{
    // Each pass works out the remaining time afresh, so neither a signal nor the cap on one poll
    // moves the deadline.
    for (;;) {
        if (interrupt && interrupt->raised())
            return std::unexpected(SystemError{"poll", ECANCELED});
        // Rounded up, so that 0.3 ms left becomes a wait of 1 ms; rounded down it would be 0 and
        // count as a timeout too early.
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected(SystemError{"poll", ETIMEDOUT});
        // poll ignores an entry whose descriptor is -1 and leaves its revents at 0, so a call
        // without an interrupt needs no case of its own.
        pollfd fds[2] = {{fd, events, 0}, {-1, POLLIN, 0}};
        if (interrupt)
            fds[1].fd = static_cast<int>(reinterpret_cast<std::intptr_t>(interrupt->native_handle()));
        // The cap keeps the cast to int in range: with 90 s left, one poll of 60 s is followed by
        // another of the remaining 30 s.
        int const ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return std::unexpected(SystemError{"poll", errno});
        // Looked at before the stream, so the interrupt wins when both are ready.
        if (fds[1].revents & POLLIN)
            return std::unexpected(SystemError{"poll", ECANCELED});
        // Also true for POLLERR and POLLHUP, which poll reports unasked; the caller's next call on
        // the socket then finds the actual error.
        if (fds[0].revents)
            return {};
    }
}

// Connects without blocking: a listener whose queue is full answers EAGAIN at once (a blocking
// connect would wait for as long as its owner does not accept), and one still in progress is
// waited for until the deadline or the interrupt.
std::expected<UniqueFd, SystemError> connect_socket(std::string const& path, Interrupt const* interrupt,
                                                    DiscordPipe::Deadline deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the closing null too. The caller must have refused any path that does not fit
    // sun_path with it, as DiscordPipe::connect does.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return std::unexpected(SystemError{"socket", errno});
    int result = 0;
    do
        result = ::connect(fd.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return fd;
    if (errno != EINPROGRESS)
        return std::unexpected(SystemError{"connect", errno});
    TRY(wait_ready(fd.get(), POLLOUT, deadline, interrupt));
    // Being writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return std::unexpected(SystemError{"getsockopt", errno});
    if (error != 0)
        return std::unexpected(SystemError{"connect", error});
    return fd;
}

// Whether the process that listens on the other end runs as this user.
bool peer_is_this_user(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

std::expected<std::unique_ptr<DiscordPipe>, SystemError> DiscordPipe::connect(std::vector<std::filesystem::path> const& folders,
                                                                              std::shared_ptr<Interrupt> const& interrupt,
                                                                              Deadline deadline)
{
    // Returned as it stands when no folder is given or every path is too long.
    SystemError last{"connect", ENOENT};
    for (auto const& folder : folders) {
        for (int i = 0; i < 10; ++i) {
            std::string const path = (folder / ("discord-ipc-" + std::to_string(i))).string();
            if (path.size() >= sizeof(sockaddr_un::sun_path))
                continue;
            auto fd = connect_socket(path, interrupt.get(), deadline);
            if (!fd) {
                // All places share one deadline and one interrupt, so once either has ended an
                // attempt, the rest are not tried.
                if (fd.error().code == ECANCELED || fd.error().code == ETIMEDOUT)
                    return std::unexpected(std::move(fd).error());
                // A place where nothing is tells less than one that was found and refused.
                if (fd.error().code != ENOENT || last.code == ENOENT)
                    last = fd.error();
                continue;
            }
            // Another user's socket would receive what this user is doing.
            if (!peer_is_this_user(fd->get())) {
                last = SystemError{"connect", EPERM};
                continue;
            }
            return adopt(fd->release(), interrupt);
        }
    }
    return std::unexpected(last);
}

std::unique_ptr<DiscordPipe> DiscordPipe::adopt(int fd, std::shared_ptr<Interrupt> interrupt)
{
    // Non-blocking, so that no send waits past its deadline for a peer that stopped reading.
    int const flags = ::fcntl(fd, F_GETFL);
    // If the flags cannot be read they stay as they are; send and recv still pass MSG_DONTWAIT.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    auto stream = std::make_unique<Stream>();
    stream->fd.reset(fd);
    // The constructor is private, out of reach of make_unique.
    return std::unique_ptr<DiscordPipe>(new DiscordPipe(std::move(stream), std::move(interrupt)));
}

DiscordPipe::DiscordPipe(std::unique_ptr<Stream> stream, std::shared_ptr<Interrupt> interrupt)
    : m_stream(std::move(stream))
    , m_interrupt(std::move(interrupt))
{
}

// Defined here because destroying m_stream needs the complete Stream, which the header only
// declares.
DiscordPipe::~DiscordPipe() = default;

std::expected<void, SystemError> DiscordPipe::Stream::wait(short events, Deadline deadline, Interrupt const* interrupt) const
{
    return wait_ready(fd.get(), events, deadline, interrupt);
}

std::expected<void, SystemError> DiscordPipe::write_all(std::span<std::byte const> bytes, Deadline deadline)
{
    std::size_t done = 0;
    // send may take only part: of 10 bytes it takes 4, done becomes 4 and the next pass offers the
    // other 6. After an error the peer may already hold the first bytes, and the caller is not
    // told how many.
    while (done < bytes.size()) {
        ssize_t const n = ::send(m_stream->fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(SystemError{"send", errno});
            if (auto ready = m_stream->wait(POLLOUT, deadline, m_interrupt.get()); !ready)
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
        ssize_t const n = ::recv(m_stream->fd.get(), out.data() + done, out.size() - done, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(SystemError{"recv", errno});
            if (auto ready = m_stream->wait(POLLIN, deadline, m_interrupt.get()); !ready)
                return ready;
            continue;
        }
        // The length asked for is never 0 inside the loop, so 0 can only mean that the peer closed
        // the stream.
        if (n == 0)
            return std::unexpected(SystemError{"recv", ECONNRESET});
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace bkf::platform
