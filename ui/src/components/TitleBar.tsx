import { formatCount } from "../lib/format";
import { AppMark, CloseGlyph, MaximizeGlyph, MinimizeGlyph } from "./Glyphs";
import { StatusIndicator } from "./StatusIndicator";
import { useApp } from "./AppContext";
import { t } from "../i18n/i18n";

export function TitleBar() {
  const app = useApp();
  // Drag regions move the window; the status indicator and the controls do not.
  const drag = (e: MouseEvent) => {
    if (e.button === 0 && e.target === e.currentTarget) app.windowAction("startDragging");
  };
  const dragChild = (e: MouseEvent) => {
    if (e.button === 0) app.windowAction("startDragging");
  };
  const windowAction = (action: "minimize" | "toggleMaximize" | "close") => () => app.windowAction(action);
  const total = app.browse.totalServers.value;
  const fleet = app.status.fleet.value;
  const servers = app.view.value === "browse" && total > 0 ? t("title.servers", { n: total, count: formatCount(total) }) : null;
  const players = fleet && fleet.players > 0 ? t("title.playersOnline", { n: fleet.players, count: formatCount(fleet.players) }) : null;
  return (
    <header class="titlebar" onMouseDown={drag} onDblClick={(e) => e.target === e.currentTarget && windowAction("toggleMaximize")()}>
      <span onMouseDown={dragChild}>
        <AppMark />
      </span>
      <div class="wordmark" translate={false} onMouseDown={dragChild}>
        <span class="wm-1">bracken</span>
        <span class="wm-2">fi</span>
        <span class="wm-3">eld</span> <span class="wm-launcher">launcher</span>
      </div>
      <div class="context" onMouseDown={dragChild}>
        {servers && <div>{servers}</div>}
        {servers && players && <span class="context-divider" />}
        {players && <div>{players}</div>}
      </div>
      <span class="spacer" onMouseDown={dragChild} />
      <StatusIndicator />
      <div class="window-controls">
        <button type="button" aria-label={t("window.minimise")} title={t("window.minimise")} onClick={windowAction("minimize")}>
          <MinimizeGlyph />
        </button>
        <button type="button" aria-label={t("window.maximise")} title={t("window.maximise")} onClick={windowAction("toggleMaximize")}>
          <MaximizeGlyph />
        </button>
        <button type="button" class="close" aria-label={t("window.close")} title={t("window.close")} onClick={windowAction("close")}>
          <CloseGlyph />
        </button>
      </div>
    </header>
  );
}
