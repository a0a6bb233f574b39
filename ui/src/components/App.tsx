import { Browser } from "./Browser";
import { Inspector } from "./Inspector";
import { Nav } from "./Nav";
import { SavedList } from "./SavedList";
import { SettingsPage } from "./SettingsPage";
import { useApp } from "./AppContext";
import { TitleBar } from "./TitleBar";

export function App() {
  const app = useApp();
  const view = app.view.value;
  return (
    <div class="shell">
      <TitleBar />
      <Nav />
      {app.linkMessage.value && (
        <div class="banner banner-error link-message" role="alert">
          <strong>Link not opened</strong>
          <span class="dim">{app.linkMessage.value}</span>
          <span class="spacer" />
          <button type="button" class="link" onClick={() => app.dismissLinkMessage()}>
            Close
          </button>
        </div>
      )}
      {app.alerts.notice.value && (
        <div class="banner link-message slot-notice" role="status">
          <strong>Slot alert</strong>
          <span class="dim">{app.alerts.notice.value}</span>
          <span class="spacer" />
          <button type="button" class="link" onClick={() => app.alerts.dismissNotice()}>
            Close
          </button>
        </div>
      )}
      <main class={view === "settings" ? "main main-single" : "main"}>
        {view === "browse" && <Browser />}
        {view === "favorites" && <SavedList kind="favorites" />}
        {view === "recent" && <SavedList kind="recent" />}
        {view === "settings" && <SettingsPage />}
        {view !== "settings" && <Inspector />}
      </main>
    </div>
  );
}
