/**
 * The page's state: one model per concern (status, settings, browser, saved lists, inspector,
 * slot alert), composed here with the view shown and the start-up. Made per page (and per test)
 * with its client and its clock; disposing it stops every timer it started.
 */
import { batch, computed, createModel, effect, signal } from "@preact/signals";

import { toCommandError, type CommandClient, type WindowAction } from "../lib/commandClient";
import { benchMark } from "../lib/bench";
import { prepareLocaleFormats } from "../lib/format";
import { sameRecord } from "../lib/sameRecord";
import type { CommandError, OpenedLink, RememberedView, ServerDetail, ServerSummary, Settings, StartState } from "../lib/types";
import { BrowseModel } from "./browseModel";
import { browserEnvironment, type Environment } from "./environment";
import { InspectorModel } from "./inspectorModel";
import { SaveStatusModel } from "./saveStatusModel";
import { SavedListsModel } from "./savedListsModel";
import { SettingsModel } from "./settingsModel";
import { SlotAlertModel } from "./slotAlertModel";
import { StatusModel } from "./statusModel";
import type { View } from "./view";

const FIGURES = ["players", "maxPlayers", "queue", "queueMax", "online"] as const;

/** The rows with the server's row given the detail's figures; the same array when nothing differs. */
export function withFigures(rows: ServerSummary[], detail: ServerDetail): ServerSummary[] {
  const at = rows.findIndex((row) => row.id === detail.id);
  const row = rows[at];
  if (!row || FIGURES.every((key) => row[key] === detail[key])) return rows;
  const next = rows.slice();
  next[at] = { ...row, players: detail.players, maxPlayers: detail.maxPlayers, queue: detail.queue, queueMax: detail.queueMax, online: detail.online };
  return next;
}

export const AppModel = createModel((client: CommandClient, env: Environment = browserEnvironment) => {
  const view = signal<View>("browse");
  const status = new StatusModel(client, env);
  const settings = new SettingsModel(client);
  const browse = new BrowseModel(client, env, {
    regionPings: status.regionPings,
    siteNames: status.siteNames,
    settings: settings.settings,
    showing: computed(() => view.value === "browse"),
    onDataset: (dataset) => status.noteDataset(dataset),
    onFailure: () => status.noteListFailure(),
  });
  const saveStatus = new SaveStatusModel(client);
  const failedSave = (error: CommandError) => saveStatus.failed(error);
  const saved = new SavedListsModel(client, env, browse.columnSort, status.regionPings, status.siteNames, failedSave);
  const inspector = new InspectorModel(client, saved, browse.pageRows, env);
  const alerts = new SlotAlertModel(client, env, saved, failedSave);
  // A freed slot on the server in the inspector shows there at once.
  effect(() =>
    client.onWatches((event) => {
      if (event.freed && inspector.selectedId.value === event.freed.serverId) void inspector.select(event.freed.serverId);
    }),
  );
  // One server, one set of figures: the details fetched last (after a freed slot, say) are what
  // its row says too, in the browser and in the saved lists.
  effect(() => {
    const detail = inspector.detail.value;
    if (!detail) return;
    batch(() => {
      browse.updateRows((rows) => withFigures(rows, detail));
      saved.favoriteRows.value = withFigures(saved.favoriteRows.peek(), detail);
      saved.recentRows.value = withFigures(saved.recentRows.peek(), detail);
    });
  });
  let started = false;
  let markRestored: () => void = () => undefined;
  const restored = new Promise<void>((resolve) => (markRestored = resolve));

  // Once the start has restored the last view, every change of it is remembered for the next run.
  const remembering = signal(false);
  let lastRemembered: RememberedView | null = null;
  const currentView = (): RememberedView => ({ query: { ...browse.query.value, page: 1 }, columnSort: browse.columnSort.value, view: view.value });
  effect(() => {
    if (!remembering.value) return;
    const remembered = currentView();
    if (sameRecord(remembered, lastRemembered)) return;
    lastRemembered = remembered;
    client.rememberView(remembered).catch(() => undefined);
  });

  // Each Ctrl+F: the browser shows and its search box takes the keyboard.
  const searchRequests = signal(0);

  function showView(next: View): void {
    view.value = next;
    if (next === "favorites" || next === "recent") void saved.load(next);
  }

  // A link that names no server says so until the player closes the message.
  const linkMessage = signal<string | null>(null);
  function openLink(link: OpenedLink): void {
    if (link.message) {
      linkMessage.value = link.message;
      return;
    }
    if (!link.serverId) return;
    linkMessage.value = null;
    if (view.value === "settings") showView("browse");
    void inspector.select(link.serverId);
  }
  effect(() => client.onLink(openLink));
  // Another launcher wrote the state file: the lists and settings shown become what it holds,
  // and a saved list on screen is fetched anew.
  effect(() =>
    client.onStateChanged((stored) => {
      batch(() => {
        settings.restore(stored.settings);
        saved.restore(stored);
      });
      if (view.value === "favorites" || view.value === "recent") void saved.load(view.value === "favorites" ? "favorites" : "recent");
    }),
  );

  function restore(start: StartState): void {
    if (start.view) {
      browse.restoreView(start.view);
      showView(start.view.view);
    }
    if (start.lastPage) browse.showLastPage(start.lastPage);
    if (start.link) openLink(start.link);
  }

  return {
    view,
    status,
    settings,
    browse,
    saved,
    inspector,
    alerts,
    saveStatus,
    showView,
    searchRequests,
    /** Ctrl+F from any view: back to the browser, the search box with the keyboard. */
    findServers(): void {
      if (view.value !== "browse") showView("browse");
      searchRequests.value++;
    },
    linkMessage,
    openLink,
    dismissLinkMessage(): void {
      linkMessage.value = null;
    },
    /** Saves the settings (a failure is thrown back); a new page size reloads page 1. */
    async saveSettings(next: Settings): Promise<void> {
      let stored: Settings;
      try {
        stored = await settings.save(next);
      } catch (e) {
        // Kept on the native side all the same: the page shows them as not yet saved.
        const error = toCommandError(e);
        saveStatus.failed(error);
        if (error.kind === "storage")
          void client.getLocalState().then(
            (stored) => settings.restore(stored.settings),
            () => undefined,
          );
        throw e;
      }
      if (stored.perPage !== browse.query.value.perPage) void browse.updateQuery({ perPage: stored.perPage });
    },
    windowAction(action: WindowAction): void {
      client.windowAction(action).catch(() => undefined);
    },
    onCaretSteady(handler: () => void): () => void {
      return client.onCaretSteady(handler);
    },
    /** Settles once the stored view is restored and its first page asked for. */
    whenRestored(): Promise<void> {
      return restored;
    },
    async start(): Promise<void> {
      if (started) return;
      started = true;
      // The stored state and what the last run left are asked for together; a failure of
      // either leaves the defaults in its place.
      const [local, last] = await Promise.allSettled([client.getLocalState(), client.getStartState()]);
      if (local.status === "fulfilled") {
        settings.restore(local.value.settings);
        saved.restore(local.value);
        browse.restorePerPage(local.value.settings.perPage);
      }
      if (last.status === "fulfilled") restore(last.value);
      // What was just restored is already remembered.
      lastRemembered = currentView();
      remembering.value = true;
      benchMark("state");
      const firstPage = browse.loadPage().then(() => benchMark("list"));
      markRestored();
      const debug = settings.loadDebug().catch(() => undefined);
      void settings.loadLanguageChoice().catch(() => undefined);
      void alerts.load();
      prepareLocaleFormats();
      await Promise.all([firstPage, debug]);
      status.start();
      browse.startAutoRefresh();
    },
  };
});
export type AppModel = InstanceType<typeof AppModel>;
