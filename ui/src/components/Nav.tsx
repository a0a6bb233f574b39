import { collapseSpaces } from "../lib/format";
import { timeLeft } from "../models/slotAlertModel";
import type { View } from "../models/view";
import { useApp } from "./AppContext";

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
      <div class="nav-label">Watching for a slot</div>
      <ul class="watch-list" aria-label="Watched servers">
        {watches.map((w) => {
          const name = collapseSpaces(w.serverName) || w.serverId;
          return (
            <li key={w.serverId} class="watch-item">
              <button type="button" class="watch-open" title={name} onClick={() => void inspector.select(w.serverId)}>
                <span class="watch-name">{name}</span>
                <span class="watch-left">{timeLeft(w.endsAt, now)}</span>
              </button>
              <button type="button" class="watch-cancel" aria-label={`Stop watching ${name}`} title="Stop watching" onClick={() => void alerts.cancel(w.serverId)}>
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
    <nav class="nav" aria-label="Sections">
      <div class="nav-label">Play</div>
      <Item view="browse" label="Server browser" count={0} />
      <Item view="favorites" label="Favorites" count={saved.favorites.value.length} />
      <Item view="recent" label="Recent" count={saved.recents.value.length} />
      <Watching />
      <div class="nav-label">Launcher</div>
      <Item view="settings" label="Settings" count={saved.launchHistory.value.length} />
      <span class="spacer" />
      <div class="nav-footer">Brackenfield is not affiliated with Bohemia Interactive.</div>
    </nav>
  );
}
