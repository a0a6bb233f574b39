/*
 * Spreads what a catalogue read brought back over the launcher's services: the dataset goes to the
 * API client, and the presence message follows from the page or server just read.
 */
#include "app/commands/CatalogueEffects.h"

#include "app/commands/AppState.h"

namespace bkf {

void CatalogueEffects::page_listed(ServerQuery const& query, SharedBody const& body, ServerListPage const& page)
{
    m_state.api->store_dataset(page.dataset);
    if (m_state.last_page)
        m_state.last_page->remember(query, body);
    m_state.announce(PresenceBrowsing{page.dataset.onlineServerCount});
}

void CatalogueEffects::server_shown(std::string const& id, ServerDetail const& server, DatasetMeta const& dataset)
{
    m_state.api->store_dataset(dataset);
    m_state.announce(PresenceViewing{server.name, server.players, server.maxPlayers});
    m_state.store->record_recent_server(id, server.name);
    // A record the store could not save is handed to the retry.
    if (m_state.store->has_unsaved())
        m_state.save_retry->failed();
}

}  // namespace bkf
