#include "integration/ping/Latency.h"

#include "platform/Resolver.h"
#include "platform/ThreadName.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace bkf {

// What the resolver and its threads share. The threads hold it too, so a thread left alone
// with a lookup that hangs past the resolver's end still has what it touches when it returns.
struct SystemResolver::Shared {
    struct Waiting {
        std::string host;
        ResolveDone done;
    };

    Lookup lookup;
    std::size_t max_threads = 0;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Waiting> waiting;
    // Lookups under way, by number: stopping answers them at once and their thread's answer
    // then finds nothing to answer.
    std::map<std::uint64_t, ResolveDone> running;
    std::uint64_t next_number = 0;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopped = false;

    static void work(std::shared_ptr<Shared> self)
    {
        platform::set_current_thread_name("bkf-lookup");
        std::unique_lock lock(self->mutex);
        for (;;) {
            ++self->idle;
            self->wake.wait(lock, [&] { return self->stopped || !self->waiting.empty(); });
            --self->idle;
            if (self->stopped) {
                --self->threads;
                return;
            }
            Waiting next = std::move(self->waiting.front());
            self->waiting.pop_front();
            std::uint64_t const number = self->next_number++;
            self->running.emplace(number, std::move(next.done));
            lock.unlock();
            auto addresses = self->lookup(next.host);
            lock.lock();
            auto const mine = self->running.find(number);
            if (mine == self->running.end())
                continue;
            ResolveDone done = std::move(mine->second);
            self->running.erase(mine);
            lock.unlock();
            done(addresses ? Resolved(std::move(*addresses)) : Resolved(std::unexpected(ResolveFailure::NotFound)));
            lock.lock();
        }
    }
};

SystemResolver::SystemResolver(Lookup lookup, std::size_t threads)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->lookup = std::move(lookup);
    m_shared->max_threads = threads == 0 ? 1 : threads;
}

SystemResolver::~SystemResolver() { stop(); }

std::optional<std::vector<platform::IpAddress>> SystemResolver::system_lookup(std::string const& host)
{
    auto addresses = platform::resolve_host(host);
    if (!addresses)
        return std::nullopt;
    return std::move(*addresses);
}

void SystemResolver::resolve(std::string host, ResolveDone done)
{
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->stopped || m_shared->waiting.size() >= kMaxWaiting) {
        lock.unlock();
        done(std::unexpected(ResolveFailure::Busy));
        return;
    }
    m_shared->waiting.push_back({std::move(host), std::move(done)});
    if (m_shared->idle == 0 && m_shared->threads < m_shared->max_threads) {
        ++m_shared->threads;
        // Detached: stopping never joins a thread that may be stuck in the system's resolver
        // for minutes; it ends on its own once the lookup returns.
        std::thread(&Shared::work, m_shared).detach();
    } else {
        m_shared->wake.notify_one();
    }
}

void SystemResolver::stop()
{
    std::deque<Shared::Waiting> waiting;
    std::map<std::uint64_t, ResolveDone> running;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopped)
            return;
        m_shared->stopped = true;
        waiting.swap(m_shared->waiting);
        running.swap(m_shared->running);
    }
    m_shared->wake.notify_all();
    for (auto& w : waiting)
        w.done(std::unexpected(ResolveFailure::Busy));
    for (auto& [number, done] : running)
        done(std::unexpected(ResolveFailure::Busy));
}

}  // namespace bkf
