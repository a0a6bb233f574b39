import { formatAgeSince } from "../lib/format";
import { missingBanner, savedFooter } from "../models/savedList";
import { EmptyState, LoadingBar } from "./Common";
import { ServerTable } from "./ServerTable";
import { useApp } from "./AppContext";
import { t } from "../i18n/i18n";
import { countRender } from "../lib/renderCount";
import { Clocked } from "./Clocked";

export function SavedList({ kind }: { kind: "favorites" | "recent" }) {
  countRender("SavedList");
  const app = useApp();
  const { saved } = app;
  const favorites = kind === "favorites";
  const stored = favorites ? saved.favorites.value.length : saved.recents.value.length;
  const rows = favorites ? saved.sortedFavoriteRows.value : saved.sortedRecentRows.value;
  const loading = saved.loading.value;
  const firstRecent = saved.recents.value[0];
  const title = favorites ? t("view.favorites") : t("view.recent");
  const lede = favorites ? (
    t("saved.favorites.lede")
  ) : firstRecent ? (
    <Clocked text={(now) => t("saved.recent.lede", { age: formatAgeSince(firstRecent.lastSeenAt, now) })} />
  ) : (
    t("saved.recent.empty")
  );

  if (stored === 0) {
    return (
      <section class="view" aria-label={title}>
        <EmptyState
          title={favorites ? t("saved.favorites.none") : t("saved.recent.none")}
          hint={favorites ? t("saved.favorites.noneHint") : t("saved.recent.noneHint")}
        >
          <button type="button" class="button" onClick={() => app.showView("browse")}>
            {t("saved.openBrowser")}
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
          {loading ? t("saved.refreshing") : t("saved.refresh")}
        </button>
      </div>
      <LoadingBar active={loading} />
      {banner && <div class="banner">{banner}</div>}
      <div class="view-body">
        {rows.length === 0 && !loading ? (
          <EmptyState title={t("saved.noneListed")} hint={t("saved.noneListedHint")} />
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
