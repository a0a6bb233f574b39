#pragma once

#include "core/api/ResponseCache.h"
#include "core/records/ServerRecords.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace bkf {

// The pages read from the service's bodies, kept for as long as their body is: a page answered
// again from the response cache is not parsed, checked and written out a second time. A few are
// kept, the newest; one whose body the cache let go is never found, even if a new body later
// lies at the same address.
class ListPageMemo {
public:
    static constexpr std::size_t kKept = 8;

    // Shared, so the page is copied out by the caller, not under the memo's lock.
    std::shared_ptr<ServerListPage const> find(SharedBody const& body, std::uint32_t min_players) const;
    void keep(SharedBody const& body, std::uint32_t min_players, ServerListPage const& page);

private:
    struct Entry {
        std::weak_ptr<std::string const> body;
        std::uint32_t min_players = 0;
        std::shared_ptr<ServerListPage const> page;
    };
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

}  // namespace bkf
