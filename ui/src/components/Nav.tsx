import type { View } from "../models/view";
import { useStore } from "./StoreContext";

function Item({ view, label, count }: { view: View; label: string; count: number }) {
  const { state, actions } = useStore();
  const current = state.view.value === view;
  return (
    <button type="button" class={current ? "nav-item current" : "nav-item"} aria-current={current ? "page" : undefined} onClick={() => actions.showView(view)}>
      <span>{label}</span>
      {count > 0 && <span class="count">{count}</span>}
    </button>
  );
}

export function Nav() {
  const { state } = useStore();
  return (
    <nav class="nav" aria-label="Sections">
      <div class="nav-label">Play</div>
      <Item view="browse" label="Server browser" count={0} />
      <Item view="favorites" label="Favorites" count={state.favorites.value.length} />
      <Item view="recent" label="Recent" count={state.recents.value.length} />
      <div class="nav-label">Launcher</div>
      <Item view="settings" label="Settings" count={state.launchHistory.value.length} />
      <span class="spacer" />
      <div class="nav-footer">Brackenfield is not affiliated with Bohemia Interactive.</div>
    </nav>
  );
}
