#pragma once

// A deterministic, generated fleet of servers for the demo service.

#include "core/records/AuxRecords.h"
#include "core/records/ServerRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bkf::demo {

struct DemoServer {
    ServerDetail detail;
    std::uint64_t first_seen_rank = 0;  // larger is newer
    std::uint64_t last_seen_rank = 0;
};

struct Fleet {
    std::vector<DemoServer> servers;
    std::vector<PingSite> sites;
};

Fleet generate_fleet(std::uint64_t seed, std::size_t count, std::int64_t now_unix);

// Population history of one server over a range ("6h", "24h", "72h", "7d", "30d", "90d", "1y", "all").
ServerHistory history_for(DemoServer const& server, std::string const& range, std::int64_t now_unix);

}  // namespace bkf::demo
