#pragma once

#include "core/concurrency/Executor.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace bkf {

// Writes again what could not reach the disk (a lock another launcher held too long, a full
// disk), on a timer until it does, and once more when the launcher closes: a change the player
// was told is kept is never lost. Each store says whether it still has something unsaved and
// tries once when asked.
class SaveRetry {
public:
    struct Store {
        std::function<bool()> has_unsaved;
        // Tries once, blocking (on the blocking pool, or at exit).
        std::function<void()> save_again;
    };
    using After = std::function<void(std::chrono::milliseconds, Job)>;

    SaveRetry(After after, Executor& blocking, std::vector<Store> stores,
              std::chrono::milliseconds period = std::chrono::seconds(5));

    // A save failed: tries again after the period, and again until nothing is left unsaved.
    void failed();
    // Told (on the blocking pool) when a retry has left nothing unsaved.
    void on_saved(std::function<void()> saved);
    // The last try, on the calling thread, before the pools stop; no timer runs after it.
    void at_exit();

private:
    void tick();
    bool anything_unsaved() const;

    After m_after;
    Executor& m_blocking;
    std::vector<Store> m_stores;
    std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    bool m_scheduled = false;
    bool m_closed = false;
    std::function<void()> m_saved;
};

}  // namespace bkf
