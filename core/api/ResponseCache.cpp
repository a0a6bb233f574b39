/*
 * Keeps response bodies in a hash map along with a running byte total, which each insertion and
 * removal adjusts so that the bound is checked without summing. The public methods take the mutex;
 * the private helpers rely on the caller holding it.
 */
#include "core/api/ResponseCache.h"

namespace bkf {

SharedBody ResponseCache::lookup(std::string const& key, Clock::duration lifetime, Clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    auto const it = m_entries.find(key);
    // Age is measured against the lifetime given here, not the one the entry was stored with.
    if (it == m_entries.end() || now - it->second.stored >= lifetime)
        return nullptr;
    return it->second.body;
}

void ResponseCache::evict_earliest()
{
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->second.stored < oldest->second.stored)
            oldest = it;
    m_bytes -= oldest->second.body->size();
    m_entries.erase(oldest);
}

void ResponseCache::drop_expired(Clock::time_point now)
{
    std::erase_if(m_entries, [this, now](auto const& entry) {
        if (entry.second.expires > now)
            return false;
        m_bytes -= entry.second.body->size();
        return true;
    });
}

void ResponseCache::store(std::string const& key, SharedBody body, Clock::time_point now, Clock::duration lifetime)
{
    std::lock_guard lock(m_mutex);
    drop_expired(now);
    std::size_t const size = body->size();
    auto const existing = m_entries.find(key);
    if (existing != m_entries.end()) {
        m_bytes -= existing->second.body->size();
        m_entries.erase(existing);
    } else if (m_entries.size() >= kMaxEntries) {
        evict_earliest();
    }
    // By now the key's old entry is gone, so an oversized body leaves a miss rather than an
    // outdated hit.
    if (size > m_max_bytes)
        return;
    // The size alone fits, so m_bytes is above 0 here and there is an entry to evict.
    while (m_bytes + size > m_max_bytes)
        evict_earliest();
    m_bytes += size;
    // Adding the default duration::max() to now would overflow.
    auto const expires = lifetime >= Clock::time_point::max() - now ? Clock::time_point::max() : now + lifetime;
    m_entries.emplace(key, Entry{std::move(body), now, expires});
}

std::size_t ResponseCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t ResponseCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace bkf
