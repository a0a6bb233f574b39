#include "platform/DiscordPipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    return {base, base / "app/com.discordapp.Discord", base / "app/com.discordapp.DiscordCanary",
            base / "snap.discord", base / ".flatpak/com.discordapp.Discord/xdg-run"};
}

std::unique_ptr<DiscordPipe> DiscordPipe::connect(std::vector<std::filesystem::path> const& folders)
{
    for (auto const& folder : folders) {
        for (int i = 0; i < 10; ++i) {
            std::string const path = (folder / ("discord-ipc-" + std::to_string(i))).string();
            sockaddr_un address{};
            if (path.size() >= sizeof address.sun_path)
                continue;
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return nullptr;
            if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0)
                return std::unique_ptr<DiscordPipe>(new DiscordPipe(fd));
            ::close(fd);
        }
    }
    return nullptr;
}

DiscordPipe::~DiscordPipe()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DiscordPipe::write_all(std::span<std::byte const> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DiscordPipe::read_exact(std::span<std::byte> out, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t done = 0;
    while (done < out.size()) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        int const ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t const n = ::recv(m_fd, out.data() + done, out.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace bkf::platform
