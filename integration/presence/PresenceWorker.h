#pragma once

#include "integration/presence/Presence.h"
#include "platform/Interrupt.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace bkf {

// One open connection to the local Discord client.
class DiscordSession {
public:
    virtual ~DiscordSession() = default;
    virtual bool set_activity(Activity const& activity) = 0;
    virtual bool clear_activity() = 0;
};

// Opens a session with the application id, or nothing when Discord is absent or refuses.
using DiscordConnector = std::function<std::unique_ptr<DiscordSession>()>;

// The worker's decisions, apart from its thread so they can be driven step by step.
class PresenceLoop {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kConnectSpacing{30};

    PresenceLoop(DiscordConnector connector, Clock clock);

    void handle(PresenceMessage const& message);
    // The queue has closed: clear what is shown and close.
    void finish();

    bool connected() const { return m_session != nullptr; }

private:
    DiscordConnector m_connector;
    Clock m_clock;
    std::unique_ptr<DiscordSession> m_session;
    std::optional<std::chrono::steady_clock::time_point> m_last_attempt;
    std::optional<Activity> m_current;
};

// Opens a session whose exchanges end at once when the interrupt is raised.
using InterruptibleConnector = std::function<std::unique_ptr<DiscordSession>(std::shared_ptr<platform::Interrupt> const&)>;

// The thread named "discord-presence", fed by the queue until it closes.
class PresenceWorker {
public:
    // At exit the worker gets `exit_bound` to clear what Discord shows; an exchange still
    // running then is cut short, so closing the launcher never waits longer on Discord.
    static constexpr std::chrono::milliseconds kExitBound{500};

    PresenceWorker(PresenceQueue& queue, InterruptibleConnector connector, std::chrono::milliseconds exit_bound = kExitBound);
    ~PresenceWorker();
    PresenceWorker(PresenceWorker const&) = delete;
    PresenceWorker& operator=(PresenceWorker const&) = delete;

private:
    PresenceQueue& m_queue;
    std::shared_ptr<platform::Interrupt> m_interrupt;
    std::chrono::milliseconds m_exit_bound;
    std::promise<void> m_finished;
    std::thread m_thread;
};

}  // namespace bkf
