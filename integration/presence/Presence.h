#pragma once

// Discord Rich Presence: what commands announce, the texts shown, and the queue that carries
// them to the worker thread that owns the Discord connection.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace bkf {

class StateStore;

struct PresenceBrowsing {
    std::uint64_t online_servers = 0;
};
struct PresenceViewing {
    std::string name;
    std::uint32_t players = 0;
    std::uint32_t max_players = 0;
};
struct PresenceJoining {
    std::string name;
};
using PresenceKind = std::variant<PresenceBrowsing, PresenceViewing, PresenceJoining>;

struct Activity {
    std::string details;
    std::string state;
    std::string large_text;

    bool operator==(Activity const&) const = default;
};

// An activity to show, or nothing to clear the shown one.
struct PresenceMessage {
    std::optional<Activity> activity;
};

// Control characters become spaces; runs of white space become one space; ends trimmed.
std::string clean_server_name(std::string_view name);

// Trims, then cuts a text over 128 characters to 127 (trailing white space dropped) plus "…".
std::string fit_presence_text(std::string_view text);

Activity build_activity(PresenceKind const& kind);

// Carries what Discord should show from any thread to the presence worker. Only the latest
// message matters (each says the whole activity), so a new one replaces one not yet taken:
// however fast commands announce, the queue holds one message.
class PresenceQueue {
public:
    // False when the queue is closed; the message is dropped.
    bool push(PresenceMessage message);
    // Blocks for the latest message not yet taken; nothing once the queue is closed and that
    // message has been taken.
    std::optional<PresenceMessage> pop();
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<PresenceMessage> m_latest;
    bool m_closed = false;
};

// Reads the presence setting under the state lock and queues a clear or the activity.
// Never blocks on Discord.
void update_presence(StateStore const& store, PresenceQueue& queue, PresenceKind const& kind);

}  // namespace bkf
