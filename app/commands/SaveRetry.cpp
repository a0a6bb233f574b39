/*
 * Saves again, after a delay, what the stores could not save. failed() arms one timer, whose
 * tick() runs on the blocking pool and arms another while anything is still unsaved; once nothing
 * is, it calls the on_saved function. at_exit() stops further retries and tries one last time on
 * the calling thread.
 */
#include "app/commands/SaveRetry.h"

namespace bkf {

SaveRetry::SaveRetry(After after, Executor& blocking, std::vector<Store> stores, std::chrono::milliseconds period)
    : m_after(std::move(after))
    , m_blocking(blocking)
    , m_stores(std::move(stores))
    , m_period(period)
{
}

void SaveRetry::on_saved(std::function<void()> saved)
{
    std::lock_guard lock(m_mutex);
    m_saved = std::move(saved);
}

bool SaveRetry::anything_unsaved() const
{
    for (auto const& store : m_stores)
        if (store.has_unsaved())
            return true;
    return false;
}

void SaveRetry::failed()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_scheduled || m_closed)
            return;
        m_scheduled = true;
    }
    // The timer only hands over: the saves block, on the blocking pool.
    m_after(m_period, [this] { m_blocking.post([this] { tick(); }); });
}

void SaveRetry::tick()
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the saves: otherwise the failed() call below would find a retry still
        // scheduled and arm none.
        m_scheduled = false;
        if (m_closed)
            return;
    }
    for (auto const& store : m_stores)
        if (store.has_unsaved())
            store.save_again();
    if (anything_unsaved()) {
        failed();
        return;
    }
    std::function<void()> saved;
    {
        std::lock_guard lock(m_mutex);
        // Copied out so that the callback runs without the lock and may call back into this
        // object.
        saved = m_saved;
    }
    if (saved)
        saved();
}

void SaveRetry::at_exit()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    for (auto const& store : m_stores)
        if (store.has_unsaved())
            store.save_again();
}

}  // namespace bkf
