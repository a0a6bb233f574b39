#include "app/commands/AppState.h"

namespace bkf {

Catalogue AppState::catalogue()
{
    CatalogueAnnouncer announcer{
        [this](std::uint64_t online) { announce(PresenceBrowsing{online}); },
        [this](ServerDetail const& server) { announce(PresenceViewing{server.name, server.players, server.maxPlayers}); },
    };
    return Catalogue{*api, *store, std::move(announcer), blocking};
}

AppState::~AppState()
{
    // Later presence messages are dropped from here on. The pools are declared last, so they
    // finish their queued work before the services that work borrows are destroyed.
    presence.close();
}

}  // namespace bkf
