/**
 * The slot alert: full servers the player waits on. The native side checks them and shows the
 * desktop notification; the page shows the list, starts and cancels watches, and hears when the
 * list changes by itself.
 */
import { batch, computed, createModel, effect, signal } from "@preact/signals";

import { toCommandError, type CommandClient } from "../lib/commandClient";
import type { CommandError, ServerDetail, ServerSummary, ServerWatch, WatchList } from "../lib/types";
import { intervals, type Environment } from "./environment";
import type { SavedListsModel } from "./savedListsModel";
import { t } from "../i18n/i18n";

/** How long a watch may run, in minutes, as the player picks it. */
export const WATCH_LIMITS = [30, 60, 120, 240] as const;
export const DEFAULT_WATCH_LIMIT = 60;

/** A server with no room: every slot taken, or players waiting in its queue. */
export function isFull(server: Pick<ServerSummary, "players" | "maxPlayers" | "queue">): boolean {
  return server.maxPlayers > 0 && (server.players >= server.maxPlayers || server.queue > 0);
}

/** "ends in 52 min", "ends in 1 h 5 min", "ending" */
export function timeLeft(endsAt: number, now: number): string {
  const left = endsAt - now;
  if (left <= 0) return t("watch.ending");
  const minutes = Math.max(1, Math.round(left / 60_000));
  if (minutes < 60) return t("watch.endsInMinutes", { minutes });
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? t("watch.endsInHours", { hours }) : t("watch.endsInHoursMinutes", { hours, minutes: rest });
}

/** A slot freed on the named server, or a join from the notification that failed, with why. */
export type SlotNotice = { freed: string } | { failed: string };

/** The notice in the language shown now. */
export function noticeText(notice: SlotNotice): string {
  return "freed" in notice ? t("slot.notice", { name: notice.freed }) : notice.failed;
}

export const SlotAlertModel = createModel(
  (client: CommandClient, env: Environment, saved: SavedListsModel, onFailedSave: (error: CommandError) => void = () => undefined) => {
  const watches = signal<ServerWatch[]>([]);
  const limit = signal<number>(DEFAULT_WATCH_LIMIT);
  const error = signal<CommandError | null>(null);
  /** The last slot freed or join failed, for the message below the page: facts, put in words when drawn. */
  const notice = signal<SlotNotice | null>(null);
  /** The server whose slot the message is about, for its Join button. */
  const noticeServer = signal<{ id: string; name: string } | null>(null);
  /** Why a join from the message failed, shown in the message. */
  const noticeError = signal<string | null>(null);
  const now = signal(env.now());
  const watched = computed(() => new Set(watches.value.map((w) => w.serverId)));
  const clock = intervals(env);

  const take = (list: WatchList) => {
    batch(() => {
      watches.value = list.watches;
      error.value = null;
    });
  };

  effect(() =>
    client.onWatches((event) =>
      batch(() => {
        watches.value = event.watches;
        if (event.freed) {
          notice.value = { freed: event.freed.serverName };
          noticeServer.value = { id: event.freed.serverId, name: event.freed.serverName };
          noticeError.value = null;
        }
      }),
    ),
  );
  effect(() =>
    client.onAlertJoin((joined) => {
      // A join Steam refused is in the history too, as the native side recorded it.
      const failed = joined.error;
      saved.noteJoined(joined.serverId, joined.serverName, !failed);
      if (failed) {
        batch(() => {
          notice.value = { failed };
          noticeServer.value = null;
          noticeError.value = null;
        });
      }
    }),
  );
  // The time left is shown to the minute.
  effect(() => {
    clock.every(30_000, () => (now.value = env.now()));
    return () => clock.clearAll();
  });

  return {
    watches,
    watched,
    limit,
    error,
    notice,
    noticeServer,
    noticeError,
    now,
    async load(): Promise<void> {
      try {
        take(await client.listWatches());
      } catch {
        // The list stays empty; watching still works.
      }
    },
    async watch(server: Pick<ServerDetail, "id" | "name">): Promise<void> {
      try {
        now.value = env.now();
        take(await client.watchServer(server.id, server.name, limit.value));
      } catch (e) {
        const refused = toCommandError(e);
        // A watch whose list could not be saved runs all the same: the list shows it.
        if (refused.kind === "storage") {
          onFailedSave(refused);
          try {
            watches.value = (await client.listWatches()).watches;
          } catch {
            // The list stays as it was.
          }
        }
        error.value = refused;
      }
    },
    async cancel(id: string): Promise<void> {
      try {
        take(await client.cancelWatch(id));
      } catch (e) {
        const refused = toCommandError(e);
        // A watch ends even when the list could not be saved: the list shows that.
        if (refused.kind === "storage") {
          onFailedSave(refused);
          try {
            watches.value = (await client.listWatches()).watches;
          } catch {
            // The list stays as it was.
          }
        }
        error.value = refused;
      }
    },
    /** A join from the message failed: it stays, saying why, for another try. */
    noticeFailed(reason: string): void {
      noticeError.value = reason;
    },
    dismissNotice(): void {
      batch(() => {
        notice.value = null;
        noticeServer.value = null;
        noticeError.value = null;
      });
    },
  };
  },
);
export type SlotAlertModel = InstanceType<typeof SlotAlertModel>;
