/*
 * Runs a thread that takes presence messages from the queue and drives one Discord session, opened
 * when there is an activity to show. The loop's state is touched by that thread alone and needs no
 * lock. The queue is held by reference and must outlive the worker.
 */
#include "integration/presence/PresenceWorker.h"

#include "platform/ThreadName.h"

namespace bkf {

PresenceLoop::PresenceLoop(DiscordConnector connector, Clock clock)
    : m_connector(std::move(connector))
    , m_clock(std::move(clock))
{
}

void PresenceLoop::handle(PresenceMessage const& message)
{
    if (!message.activity) {
        if (!m_current)
            return;
        m_current.reset();
        if (m_session)
            (void)m_session->clear_activity();
        return;
    }
    m_current = message.activity;
    if (!m_session) {
        auto const now = m_clock();
        // Attempts are spaced whether or not they succeed: after one at 0 s, an activity at 10 s
        // is recorded but not sent, and one at 30 s tries again.
        if (!m_last_attempt || now - *m_last_attempt >= kConnectSpacing) {
            m_last_attempt = now;
            m_session = m_connector ? m_connector() : nullptr;
        }
    }
    // A failed send drops the session, so a later activity can open a new one.
    if (m_session && !m_session->set_activity(*m_current))
        m_session.reset();
}

void PresenceLoop::finish()
{
    if (m_session) {
        (void)m_session->clear_activity();
        m_session.reset();
    }
}

PresenceWorker::PresenceWorker(PresenceQueue& queue, InterruptibleConnector connector, std::chrono::milliseconds exit_bound)
    : m_queue(queue)
    // Without an interrupt (the system refused one), exit waits for the exchange's own deadline.
    , m_interrupt(platform::Interrupt::create().value_or(nullptr))
    , m_exit_bound(exit_bound)
{
    m_thread = std::thread([this, connector = std::move(connector)]() mutable {
        platform::set_current_thread_name("discord-presence");
        auto interrupt = m_interrupt;
        PresenceLoop loop([connector = std::move(connector), interrupt] { return connector ? connector(interrupt) : nullptr; },
                          [] { return std::chrono::steady_clock::now(); });
        while (auto message = m_queue.pop())
            loop.handle(*message);
        loop.finish();
        // Set after finish, so the destructor's bounded wait includes clearing the activity.
        m_finished.set_value();
    });
}

PresenceWorker::~PresenceWorker()
{
    m_queue.close();
    if (m_thread.get_id() != std::thread::id() && m_finished.get_future().wait_for(m_exit_bound) != std::future_status::ready)
        if (m_interrupt)
            m_interrupt->raise();
    // Joined even after the interrupt, because the thread uses this object's members.
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace bkf
