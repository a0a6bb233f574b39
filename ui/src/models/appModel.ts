/**
 * The page's state: one model per concern (status, settings, browser, saved lists, inspector),
 * composed here with the view shown and the start-up. Made per page (and per test) with its
 * bridge and its clock; disposing it stops every timer it started.
 */
import { computed, createModel, signal } from "@preact/signals";

import { type Bridge, type WindowAction } from "../lib/bridge";
import { prepareLocaleFormats } from "../lib/format";
import type { Settings } from "../lib/types";
import { BrowseModel } from "./browseModel";
import { browserEnvironment, type Environment } from "./environment";
import { InspectorModel } from "./inspectorModel";
import { SavedListsModel } from "./savedListsModel";
import { SettingsModel } from "./settingsModel";
import { StatusModel } from "./statusModel";
import type { View } from "./view";

export const AppModel = createModel((bridge: Bridge, env: Environment = browserEnvironment) => {
  const view = signal<View>("browse");
  const status = new StatusModel(bridge, env);
  const settings = new SettingsModel(bridge);
  const browse = new BrowseModel(bridge, env, {
    regionPings: status.regionPings,
    settings: settings.settings,
    showing: computed(() => view.value === "browse"),
    onDataset: (dataset) => status.noteDataset(dataset),
  });
  const saved = new SavedListsModel(bridge, env, browse.columnSort, status.regionPings);
  const inspector = new InspectorModel(bridge, saved, browse.pageRows);
  let started = false;

  return {
    view,
    status,
    settings,
    browse,
    saved,
    inspector,
    showView(next: View): void {
      view.value = next;
      if (next === "favorites" || next === "recent") void saved.load(next);
    },
    /** Saves the settings (a failure is thrown back); a new page size reloads page 1. */
    async saveSettings(next: Settings): Promise<void> {
      const stored = await settings.save(next);
      if (stored.perPage !== browse.query.value.perPage) void browse.updateQuery({ perPage: stored.perPage });
    },
    windowAction(action: WindowAction): void {
      bridge.windowAction(action).catch(() => undefined);
    },
    async start(): Promise<void> {
      if (started) return;
      started = true;
      try {
        const local = await bridge.getLocalState();
        settings.restore(local.settings);
        saved.restore(local);
        browse.restorePerPage(local.settings.perPage);
        await settings.loadDebug();
      } catch {
        // What was stored stays; the rest keeps its defaults.
      }
      const firstPage = browse.loadPage();
      prepareLocaleFormats();
      await firstPage;
      status.start();
      browse.startAutoRefresh();
    },
  };
});
export type AppModel = InstanceType<typeof AppModel>;
