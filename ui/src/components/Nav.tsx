import { collapseSpaces } from "../lib/format";
import { timeLeft } from "../models/slotAlertModel";
import type { View } from "../models/view";
import { useApp } from "./AppContext";
import { t } from "../i18n/i18n";

function Item({ view, label, count }: { view: View; label: string; count: number }) {
  const app = useApp();
  const current = app.view.value === view;
  return (
    <button type="button" class={current ? "nav-item current" : "nav-item"} aria-current={current ? "page" : undefined} onClick={() => app.showView(view)}>
      <span>{label}</span>
      {count > 0 && <span class="count">{count}</span>}
    </button>
  );
}

/** The servers waited on for a free slot: each opens in the inspector and can be stopped. */
function Watching() {
  const { alerts, inspector } = useApp();
  const watches = alerts.watches.value;
  if (watches.length === 0) return null;
  const now = alerts.now.value;
  return (
    <>
      <div class="nav-label">{t("nav.watching")}</div>
      <ul class="watch-list" aria-label={t("nav.watchedServers")}>
        {watches.map((w) => {
          const name = collapseSpaces(w.serverName) || w.serverId;
          return (
            <li key={w.serverId} class="watch-item">
              <button type="button" class="watch-open" title={name} onClick={() => void inspector.select(w.serverId)}>
                <span class="watch-name" translate={false}>
                  {name}
                </span>
                <span class="watch-left">{timeLeft(w.endsAt, now)}</span>
              </button>
              <button type="button" class="watch-cancel" aria-label={t("watch.stopNamed", { name })} title={t("watch.stop")} onClick={() => void alerts.cancel(w.serverId)}>
                ×
              </button>
            </li>
          );
        })}
      </ul>
    </>
  );
}

export function Nav() {
  const { saved } = useApp();
  return (
    <nav class="nav" aria-label={t("nav.sections")}>
      <div class="nav-label">{t("nav.play")}</div>
      <Item view="browse" label={t("view.browse")} count={0} />
      <Item view="favorites" label={t("view.favorites")} count={saved.favorites.value.length} />
      <Item view="recent" label={t("view.recent")} count={saved.recents.value.length} />
      <Watching />
      <div class="nav-label">{t("nav.launcher")}</div>
      <Item view="settings" label={t("view.settings")} count={saved.launchHistory.value.length} />
      <span class="spacer" />
      <div class="nav-footer">{t("nav.disclaimer")}</div>
    </nav>
  );
}
