#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace bkf {

// Bodies of successful GETs by exact key, each with the monotonic time it was stored. A hit
// does not refresh the time; stale entries stay until replaced or evicted.
class ResponseCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxEntries = 256;

    std::optional<std::string> lookup(std::string const& key, Clock::duration lifetime, Clock::time_point now) const;
    // Evicts the entry stored earliest when a new key would exceed the bound.
    void store(std::string const& key, std::string body, Clock::time_point now);
    std::size_t size() const;

private:
    struct Entry {
        std::string body;
        Clock::time_point stored;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace bkf
