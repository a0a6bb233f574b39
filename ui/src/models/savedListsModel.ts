/** Favourites, recent servers and the join history, and the rows of the saved lists. */
import { batch, computed, createModel, signal, type ReadonlySignal } from "@preact/signals";

import { toCommandError, type CommandClient } from "../lib/commandClient";
import { MAX_LAUNCHES, MAX_RECENTS } from "../lib/commands";
import type { CommandError, LaunchRecord, LocalStateView, PingResult, RecentServer, ServerSummary } from "../lib/types";
import { type Environment } from "./environment";
import { latestWins } from "./latest";
import { sortRows, type ColumnSort } from "./sort";

export type SavedListKind = "favorites" | "recent";

export const SavedListsModel = createModel(
  (
    client: CommandClient,
    env: Environment,
    columnSort: ReadonlySignal<ColumnSort | null>,
    regionPings: ReadonlySignal<Record<string, PingResult>>,
    siteNames: ReadonlySignal<ReadonlyMap<string, string>> = signal(new Map()),
    onFailedSave: (error: CommandError) => void = () => undefined,
  ) => {
    const favorites = signal<string[]>([]);
    const recents = signal<RecentServer[]>([]);
    const launchHistory = signal<LaunchRecord[]>([]);
    const favoriteRows = signal<ServerSummary[]>([]);
    const recentRows = signal<ServerSummary[]>([]);
    const loading = signal(false);
    const favoriteSet = computed(() => new Set(favorites.value));
    const sortedFavoriteRows = computed(() => sortRows(favoriteRows.value, columnSort.value, regionPings.value, siteNames.value));
    const sortedRecentRows = computed(() => sortRows(recentRows.value, columnSort.value, regionPings.value, siteNames.value));
    const lists = latestWins();
    const nowSecs = () => Math.floor(env.now() / 1000);
    const restore = (stored: LocalStateView): void => {
      favorites.value = stored.favorites;
      recents.value = stored.recents;
      launchHistory.value = stored.history;
    };
    // A failed save keeps the change on the native side: the lists show what it holds now (the
    // star stays), so that the player's next click acts on what they see.
    const failedSave = async (e: unknown): Promise<void> => {
      const error = toCommandError(e);
      onFailedSave(error);
      if (error.kind !== "storage") return;
      try {
        restore(await client.getLocalState());
      } catch {
        // The lists stay as they were.
      }
    };

    return {
      favorites,
      recents,
      launchHistory,
      favoriteRows,
      recentRows,
      loading,
      favoriteSet,
      sortedFavoriteRows,
      sortedRecentRows,
      restore,
      /** The rows of a saved list, fetched anew. */
      async load(kind: SavedListKind): Promise<void> {
        const ids = kind === "favorites" ? favorites.value : recents.value.map((r) => r.id);
        const target = kind === "favorites" ? favoriteRows : recentRows;
        if (ids.length === 0) {
          target.value = [];
          return;
        }
        loading.value = true;
        const answer = await lists(() => client.getServers(ids));
        if (!answer) return;
        batch(() => {
          if (answer.ok) target.value = answer.value;
          loading.value = false;
        });
      },
      /** Stars or unstars a server; whether it is a favourite now, or null when that failed. */
      async toggleFavorite(id: string): Promise<boolean | null> {
        try {
          const isFavorite = await client.toggleFavorite(id);
          batch(() => {
            if (isFavorite) {
              if (!favorites.value.includes(id)) favorites.value = [...favorites.value, id];
            } else {
              favorites.value = favorites.value.filter((f) => f !== id);
              // An open favourites list loses the row at once.
              favoriteRows.value = favoriteRows.value.filter((r) => r.id !== id);
            }
          });
          return isFavorite;
        } catch (e) {
          await failedSave(e);
          return null;
        }
      },
      async clearHistory(): Promise<void> {
        try {
          await client.clearHistory();
          batch(() => {
            recents.value = [];
            launchHistory.value = [];
          });
        } catch (e) {
          await failedSave(e);
        }
      },
      /**
       * The page's own copy of what the native side recorded when a server was viewed, shown at
       * once: the native side saves it after the detail's answer, so asking for the list again
       * would race that save. Its caps are the native ones.
       */
      noteViewed(id: string, name: string): void {
        const entry: RecentServer = { id, name, lastSeenAt: nowSecs() };
        recents.value = [entry, ...recents.value.filter((r) => r.id !== id)].slice(0, MAX_RECENTS);
      },
      /** A join handed off (or refused by the system), as the native side has just recorded it. */
      noteJoined(serverId: string, serverName: string, succeeded = true): void {
        const record: LaunchRecord = { serverId, serverName, launchedAt: nowSecs(), succeeded };
        launchHistory.value = [record, ...launchHistory.value].slice(0, MAX_LAUNCHES);
      },
    };
  },
);
export type SavedListsModel = InstanceType<typeof SavedListsModel>;
