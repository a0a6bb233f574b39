#pragma once

#include "core/catalogue/Catalogue.h"

namespace bkf {

struct AppState;

// What the launcher keeps of what the catalogue reads: the dataset's freshness for the status,
// the first page for the next start, the recent servers, and what Discord shows.
class CatalogueEffects final : public CatalogueListener {
public:
    explicit CatalogueEffects(AppState& state)
        : m_state(state)
    {
    }

    void page_listed(ServerQuery const& query, SharedBody const& body, ServerListPage const& page) override;
    void server_shown(std::string const& id, ServerDetail const& server, DatasetMeta const& dataset) override;

private:
    AppState& m_state;
};

}  // namespace bkf
