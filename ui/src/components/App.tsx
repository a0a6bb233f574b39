import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

import { windowKeyOf } from "../lib/windowKeys";
import { Announcer, announce } from "./Announcer";
import { Browser } from "./Browser";
import { dismissFloatingInspector, Inspector } from "./Inspector";
import { Nav } from "./Nav";
import { SavedList } from "./SavedList";
import { SettingsPage } from "./SettingsPage";
import { useApp } from "./AppContext";
import { TitleBar } from "./TitleBar";
import { t } from "../i18n/i18n";
import { errorText } from "../lib/errorText";
import { useFocusKeeper } from "./focusKeeper";
import { useSteadyCaret } from "./steadyCaret";
import { noticeText } from "../models/slotAlertModel";
import { countRender } from "../lib/renderCount";

/**
 * Where the inspector lies. Beside the list it starts below the view's toolbar, which spans the whole
 * main area so that the search and every filter fit on one line. Floating, it lies over the list's
 * body only, from below the toolbar and banners to above the footer, so the filters and the pager
 * stay in reach. Measured, because the toolbar wraps and banners come and go.
 */
function useDrawerBounds(view: string) {
  const main = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const host = main.current;
    const body = host?.querySelector(":scope > .view .view-body");
    const toolbar = host?.querySelector(":scope > .view > .toolbar");
    if (!host || !body || !toolbar) return;
    const measure = () => {
      const outer = host.getBoundingClientRect();
      const inner = body.getBoundingClientRect();
      host.style.setProperty("--toolbar-bottom", `${Math.max(0, toolbar.getBoundingClientRect().bottom - outer.top)}px`);
      host.style.setProperty("--drawer-top", `${Math.max(0, inner.top - outer.top)}px`);
      host.style.setProperty("--drawer-bottom", `${Math.max(0, outer.bottom - inner.bottom)}px`);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(host);
    observer.observe(body);
    observer.observe(toolbar);
    return () => observer.disconnect();
  }, [view]);
  return main;
}

export function App() {
  countRender("App");
  const app = useApp();
  const view = app.view.value;
  const notice = app.alerts.notice.value;
  const noticeWords = notice ? noticeText(notice) : null;
  const drawer = useDrawerBounds(view);
  const noticeServer = app.alerts.noticeServer.value;
  const noticeError = app.alerts.noticeError.value;
  useFocusKeeper();
  useSteadyCaret();
  // The window's own keys, wherever the keyboard is: one listener, one map of who owns which.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const inField = e.target instanceof Element && e.target.closest("input, select, textarea") !== null;
      const key = windowKeyOf({ ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, key: e.key, code: e.code, defaultPrevented: e.defaultPrevented, inField });
      if (!key) return;
      if (key.owner === "inspector") {
        if (dismissFloatingInspector(app)) e.preventDefault();
        return;
      }
      e.preventDefault();
      // The window zooms the page, and keeps its zoom for the next run.
      if (key.owner === "window") app.windowAction(key.action);
      else app.findServers();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  // Said without taking the keyboard from where the player is.
  useEffect(() => {
    if (notice) announce(t("slot.announce", { notice: noticeText(notice) }));
  }, [notice]);
  return (
    <div class="shell">
      <TitleBar />
      <Nav />
      {app.linkMessage.value && (
        <div class="banner banner-error link-message" role="alert">
          <div class="banner-title">{t("link.notOpened")}</div>
          <div class="dim">{app.linkMessage.value}</div>
          <span class="spacer" />
          <button type="button" class="link" onClick={() => app.dismissLinkMessage()}>
            {t("common.close")}
          </button>
        </div>
      )}
      <Announcer />
      <div class="stage">
      {app.saveStatus.unsaved.value && (
        <div class="banner banner-unsaved" role="status">
          <div class="banner-title">{t("saved.pendingTitle")}</div>
          <div class="dim">{t("saved.pending")}</div>
        </div>
      )}
      {app.saveStatus.refused.value && (
        <div class="banner banner-error" role="alert">
          <div>{errorText(app.saveStatus.refused.value)}</div>
          <span class="spacer" />
          <button type="button" class="link" onClick={() => app.saveStatus.dismissRefusal()}>
            {t("common.close")}
          </button>
        </div>
      )}
      <main ref={drawer} class={view === "settings" ? "main main-single" : "main"}>
        {view === "browse" && <Browser />}
        {view === "favorites" && <SavedList kind="favorites" />}
        {view === "recent" && <SavedList kind="recent" />}
        {view === "settings" && <SettingsPage />}
        {view !== "settings" && <Inspector />}
      </main>
      {notice && (
        // Below the page, never over it, and last in the Tab order: a landmark of its own.
        <section class="slot-notice" aria-label={t("slot.title")}>
          <div class="banner-title">{t("slot.title")}</div>
          <div>{noticeWords}</div>
          {noticeError && (
            <div class="error-text" role="alert">
              {noticeError}
            </div>
          )}
          <span class="spacer" />
          {noticeServer && (
            <button
              type="button"
              class="button slot-notice-join"
              onClick={async () => {
                const failed = await app.inspector.join(noticeServer);
                if (failed) app.alerts.noticeFailed(errorText(failed));
                else app.alerts.dismissNotice();
              }}
            >
              {t("slot.join")}
            </button>
          )}
          <button type="button" class="link" aria-label={t("slot.close")} onClick={() => app.alerts.dismissNotice()}>
            {t("common.close")}
          </button>
        </section>
      )}
      </div>
    </div>
  );
}
