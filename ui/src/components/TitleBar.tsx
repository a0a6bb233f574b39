import { formatCount } from "../lib/format";
import { AppMark, CloseGlyph, MaximizeGlyph, MinimizeGlyph } from "./Glyphs";
import { StatusIndicator } from "./StatusIndicator";
import { useStore } from "./StoreContext";

export function TitleBar() {
  const { state, bridge } = useStore();
  // Drag regions move the window; the status indicator and the controls do not.
  const drag = (e: MouseEvent) => {
    if (e.button === 0 && e.target === e.currentTarget) bridge.windowAction("startDragging").catch(() => undefined);
  };
  const dragChild = (e: MouseEvent) => {
    if (e.button === 0) bridge.windowAction("startDragging").catch(() => undefined);
  };
  const windowAction = (action: "minimize" | "toggleMaximize" | "close") => () => bridge.windowAction(action).catch(() => undefined);
  const servers = state.view.value === "browse" && state.totalServers.value > 0 ? `${formatCount(state.totalServers.value)} servers` : null;
  const players = state.fleet.value && state.fleet.value.players > 0 ? `${formatCount(state.fleet.value.players)} players online` : null;
  return (
    <header class="titlebar" onMouseDown={drag} onDblClick={(e) => e.target === e.currentTarget && windowAction("toggleMaximize")()}>
      <span onMouseDown={dragChild}>
        <AppMark />
      </span>
      <span class="wordmark" onMouseDown={dragChild}>
        <span class="wm-1">bracken</span>
        <span class="wm-2">fi</span>
        <span class="wm-3">eld</span>
        <span class="wm-launcher">launcher</span>
      </span>
      <span class="context" onMouseDown={dragChild}>
        {servers}
        {servers && players && <span class="context-divider" />}
        {players}
      </span>
      <span class="spacer" onMouseDown={dragChild} />
      <StatusIndicator />
      <div class="window-controls">
        <button type="button" aria-label="Minimise" title="Minimise" onClick={windowAction("minimize")}>
          <MinimizeGlyph />
        </button>
        <button type="button" aria-label="Maximise" title="Maximise" onClick={windowAction("toggleMaximize")}>
          <MaximizeGlyph />
        </button>
        <button type="button" class="close" aria-label="Close" title="Close" onClick={windowAction("close")}>
          <CloseGlyph />
        </button>
      </div>
    </header>
  );
}
