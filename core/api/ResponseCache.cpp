#include "core/api/ResponseCache.h"

namespace bkf {

SharedBody ResponseCache::lookup(std::string const& key, Clock::duration lifetime, Clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    auto const it = m_entries.find(key);
    if (it == m_entries.end() || now - it->second.stored >= lifetime)
        return nullptr;
    return it->second.body;
}

void ResponseCache::store(std::string const& key, SharedBody body, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto const existing = m_entries.find(key);
    if (existing != m_entries.end()) {
        existing->second = Entry{std::move(body), now};
        return;
    }
    if (m_entries.size() >= kMaxEntries) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.stored < oldest->second.stored)
                oldest = it;
        m_entries.erase(oldest);
    }
    m_entries.emplace(key, Entry{std::move(body), now});
}

std::size_t ResponseCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace bkf
