#include "core/catalogue/ListPageMemo.h"

#include <algorithm>

namespace bkf {

namespace {

bool same_body(std::weak_ptr<std::string const> const& kept, SharedBody const& body)
{
    // Owner comparison: a body that went and one made later at its address are told apart.
    return !kept.expired() && !kept.owner_before(body) && !body.owner_before(kept);
}

}  // namespace

std::shared_ptr<ServerListPage const> ListPageMemo::find(SharedBody const& body, std::uint32_t min_players) const
{
    std::lock_guard lock(m_mutex);
    for (auto const& entry : m_entries)
        if (entry.min_players == min_players && same_body(entry.body, body))
            return entry.page;
    return nullptr;
}

void ListPageMemo::keep(SharedBody const& body, std::uint32_t min_players, ServerListPage const& page)
{
    Entry entry{body, min_players, std::make_shared<ServerListPage const>(page)};
    std::lock_guard lock(m_mutex);
    // Pages whose body the cache let go are dropped on the way.
    auto const expired = std::ranges::remove_if(m_entries, [](Entry const& e) { return e.body.expired(); });
    m_entries.erase(expired.begin(), expired.end());
    m_entries.push_back(std::move(entry));
    while (m_entries.size() > kKept)
        m_entries.pop_front();
}

}  // namespace bkf
