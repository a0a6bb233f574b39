#pragma once

#include "platform/Interrupt.h"
#include "platform/SystemError.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace bkf::platform {

// A byte stream to the local Discord client: the first discord-ipc-0 ... discord-ipc-9 that
// accepts a connection (a Unix socket on Linux, a named pipe on Windows). Every read and write
// ends by its deadline, or at once when the interrupt is raised.
class DiscordPipe {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // The error of the last place tried when none accepts. Connecting ends by the deadline, or
    // at once when the interrupt is raised; a place whose peer runs as another user is passed
    // over ("connect", EPERM): in a shared folder anyone can create such a socket.
    static std::expected<std::unique_ptr<DiscordPipe>, SystemError>
    connect(std::vector<std::filesystem::path> const& folders, std::shared_ptr<Interrupt> const& interrupt, Deadline deadline);
    // Takes over an already connected stream (tests and fuzzing use one end of a socket pair).
    static std::unique_ptr<DiscordPipe> adopt(int fd, std::shared_ptr<Interrupt> interrupt = nullptr);
    ~DiscordPipe();
    DiscordPipe(DiscordPipe const&) = delete;
    DiscordPipe& operator=(DiscordPipe const&) = delete;

    // A peer that has gone away fails the write; it never raises a signal. A peer that stops
    // reading fails it at the deadline ("poll", ETIMEDOUT; on the interrupt, ECANCELED).
    std::expected<void, SystemError> write_all(std::span<std::byte const> bytes, Deadline deadline);
    // Reads exactly `out.size()` bytes by the deadline; a closed stream is ("recv", ECONNRESET).
    std::expected<void, SystemError> read_exact(std::span<std::byte> out, Deadline deadline);

private:
    // The system's stream: a socket on Linux, a pipe handle on Windows.
    struct Stream;
    DiscordPipe(std::unique_ptr<Stream> stream, std::shared_ptr<Interrupt> interrupt);

    std::unique_ptr<Stream> m_stream;
    std::shared_ptr<Interrupt> m_interrupt;
};

// Where the Discord client puts its sockets: $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP (the first
// that is set) or /tmp, and the sandboxed clients' subfolders of it.
std::vector<std::filesystem::path> discord_ipc_folders();

}  // namespace bkf::platform
