#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace bkf {

// A cached body is shared, never copied: a 500-server page is several hundred kilobytes. It
// keeps room for the JSON parser past its end, so it is parsed where it lies.
using SharedBody = std::shared_ptr<std::string const>;

// Bodies of successful GETs by exact key, each with the monotonic time it was stored and the
// lifetime it was stored for. A hit does not refresh the time. An entry past its lifetime goes at
// the next store, so a busy minute does not keep tens of megabytes of answers all evening. The
// cache is bounded by entries and by the bytes of its bodies: the entries stored earliest make
// room.
class ResponseCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxEntries = 256;
    // Room for dozens of the largest list pages; a body larger than this is not kept.
    static constexpr std::size_t kMaxBytes = 64u << 20;

    explicit ResponseCache(std::size_t max_bytes = kMaxBytes)
        : m_max_bytes(max_bytes)
    {
    }

    SharedBody lookup(std::string const& key, Clock::duration lifetime, Clock::time_point now) const;
    // Drops the entries past their lifetime, then evicts the entry stored earliest while a new
    // key would exceed the bound.
    void store(std::string const& key, SharedBody body, Clock::time_point now, Clock::duration lifetime = Clock::duration::max());
    std::size_t size() const;
    std::size_t bytes() const;

private:
    struct Entry {
        SharedBody body;
        Clock::time_point stored;
        Clock::time_point expires;
    };
    void evict_earliest();
    void drop_expired(Clock::time_point now);

    std::size_t m_max_bytes;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::size_t m_bytes = 0;
};

}  // namespace bkf
