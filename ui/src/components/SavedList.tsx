import { formatAgeSince } from "../lib/format";
import { missingBanner, savedFooter } from "../models/savedList";
import { EmptyState, LoadingBar } from "./Common";
import { ServerTable } from "./ServerTable";
import { useApp } from "./AppContext";

export function SavedList({ kind }: { kind: "favorites" | "recent" }) {
  const app = useApp();
  const { saved } = app;
  const favorites = kind === "favorites";
  const stored = favorites ? saved.favorites.value.length : saved.recents.value.length;
  const rows = favorites ? saved.sortedFavoriteRows.value : saved.sortedRecentRows.value;
  const loading = saved.loading.value;
  const firstRecent = saved.recents.value[0];
  const title = favorites ? "Favorites" : "Recent";
  const lede = favorites
    ? "Stored locally, shown with live population."
    : firstRecent
      ? `Most recent ${formatAgeSince(firstRecent.lastSeenAt, app.status.now.value)}.`
      : "Servers you open appear here.";

  if (stored === 0) {
    return (
      <section class="view" aria-label={title}>
        <EmptyState
          title={favorites ? "No favorites yet" : "No recent servers"}
          hint={favorites ? "Star a server in the browser and it will be kept here across restarts." : "Servers you open appear here, most recent first."}
        >
          <button type="button" class="button" onClick={() => app.showView("browse")}>
            Open the server browser
          </button>
        </EmptyState>
      </section>
    );
  }
  const banner = missingBanner(stored, rows.length);
  return (
    <section class="view" aria-label={title}>
      <div class="toolbar">
        <h1 class="list-title">{title}</h1>
        <div class="lede">{lede}</div>
        <span class="spacer" />
        <button type="button" class="link" disabled={loading} onClick={() => void saved.load(kind)}>
          {loading ? "Refreshing…" : "Refresh"}
        </button>
      </div>
      <LoadingBar active={loading} />
      {banner && <div class="banner">{banner}</div>}
      <div class="view-body">
        {rows.length === 0 && !loading ? (
          <EmptyState title="None of these are currently listed" hint="The servers are still saved. They will reappear here when they return to the index." />
        ) : (
          <ServerTable rows={rows} paged={false} />
        )}
      </div>
      <div class="footer">
        <div>{savedFooter(stored, rows.length)}</div>
      </div>
    </section>
  );
}
