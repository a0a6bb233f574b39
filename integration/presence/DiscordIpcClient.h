#pragma once

#include "integration/presence/PresenceWorker.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bkf {

namespace platform {
class DiscordPipe;
class Interrupt;
}  // namespace platform

// Discord's local RPC frames: opcode and length as 32-bit little-endian, then JSON.
enum class DiscordOpcode : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

inline constexpr std::uint32_t kMaxDiscordFrame = 64 * 1024;

std::string encode_discord_frame(DiscordOpcode opcode, std::string_view json);

struct DiscordIpcOptions {
    std::string application_id;
    std::string site_home_page;
    std::vector<std::filesystem::path> folders;
    // The whole of one exchange (the handshake, or one command and its answer), pings from the
    // peer included.
    std::chrono::milliseconds exchange_timeout{5000};
    // Raised when the process is closing: every exchange ends at once.
    std::shared_ptr<platform::Interrupt> interrupt;
};

// A session with the local Discord client over its IPC socket.
class DiscordIpcSession final : public DiscordSession {
public:
    // Connects and completes the handshake; nothing when Discord is absent or refuses.
    static std::unique_ptr<DiscordIpcSession> connect(DiscordIpcOptions options);
    // The same handshake over a stream that is already open.
    static std::unique_ptr<DiscordIpcSession> start(std::unique_ptr<platform::DiscordPipe> pipe, DiscordIpcOptions options);
    ~DiscordIpcSession() override;

    bool set_activity(Activity const& activity) override;
    bool clear_activity() override;

private:
    DiscordIpcSession(std::unique_ptr<platform::DiscordPipe> pipe, DiscordIpcOptions options);
    using Deadline = std::chrono::steady_clock::time_point;
    bool send(DiscordOpcode opcode, std::string_view json, Deadline deadline);
    // Reads frames, answering pings, until one of opcode Frame arrives; its JSON, or nothing
    // when the peer closed, broke the framing or the deadline passed.
    std::optional<std::string> read_frame(Deadline deadline);
    bool command(std::string const& activity_json);
    Deadline deadline() const { return std::chrono::steady_clock::now() + m_options.exchange_timeout; }

    std::unique_ptr<platform::DiscordPipe> m_pipe;
    DiscordIpcOptions m_options;
};

// The application id in force: BKF_DISCORD_APP_ID when set and not blank, else the default.
std::string discord_application_id(char const* environment_value, std::string_view fallback);

}  // namespace bkf
