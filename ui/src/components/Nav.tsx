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

export function Nav() {
  const { saved } = useApp();
  return (
    <nav class="nav" aria-label="Sections">
      <div class="nav-label">Play</div>
      <Item view="browse" label="Server browser" count={0} />
      <Item view="favorites" label="Favorites" count={saved.favorites.value.length} />
      <Item view="recent" label="Recent" count={saved.recents.value.length} />
      <div class="nav-label">Launcher</div>
      <Item view="settings" label="Settings" count={saved.launchHistory.value.length} />
      <span class="spacer" />
      <div class="nav-footer">Brackenfield is not affiliated with Bohemia Interactive.</div>
    </nav>
  );
}
