#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace bkf::platform {

// A byte stream to the local Discord client: the first discord-ipc-0 ... discord-ipc-9 that
// accepts a connection (a Unix socket on Linux, a named pipe on Windows).
class DiscordPipe {
public:
    static std::unique_ptr<DiscordPipe> connect(std::vector<std::filesystem::path> const& folders);
    // Takes over an already connected stream (tests and fuzzing use one end of a socket pair).
    static std::unique_ptr<DiscordPipe> adopt(int fd) { return std::unique_ptr<DiscordPipe>(new DiscordPipe(fd)); }
    ~DiscordPipe();
    DiscordPipe(DiscordPipe const&) = delete;
    DiscordPipe& operator=(DiscordPipe const&) = delete;

    // A peer that has gone away fails the write; it never raises a signal.
    bool write_all(std::span<std::byte const> bytes);
    // Reads exactly `out.size()` bytes, waiting at most `timeout` in all.
    bool read_exact(std::span<std::byte> out, std::chrono::milliseconds timeout);

private:
    explicit DiscordPipe(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Where the Discord client puts its sockets: $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP (the first
// that is set) or /tmp, and the sandboxed clients' subfolders of it.
std::vector<std::filesystem::path> discord_ipc_folders();

}  // namespace bkf::platform
