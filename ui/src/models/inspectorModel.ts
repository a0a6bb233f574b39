/** The server inspector: the selected server in full, its history, readiness and ping, and joining it. */
import { batch, createModel, effect, signal, type ReadonlySignal } from "@preact/signals";

import { toCommandError, type CommandClient } from "../lib/commandClient";
import type { CommandError, HistoryRange, ModReadiness, PingResult, ServerDetail, ServerHistory, ServerSummary } from "../lib/types";
import { browserEnvironment, type Environment } from "./environment";
import { latestWins } from "./latest";
import { type SavedListsModel } from "./savedListsModel";

/**
 * How long the keyboard's selection rests on a row, its key let go, before the server is asked
 * for: passing over rows with a held arrow key asks for nothing and records nothing as recently
 * viewed, however long the keyboard waits before it repeats a held key.
 */
export const SETTLE_MS = 250;

export const InspectorModel = createModel((client: CommandClient, saved: SavedListsModel, pageRows: ReadonlySignal<ServerSummary[]>, env: Environment = browserEnvironment) => {
  const selectedId = signal<string | null>(null);
  const detail = signal<ServerDetail | null>(null);
  const detailLoading = signal(false);
  const detailError = signal<CommandError | null>(null);
  const joining = signal(false);
  const joinError = signal<CommandError | null>(null);
  const historyRange = signal<HistoryRange>("oneDay");
  const serverHistory = signal<ServerHistory | null>(null);
  const historyLoading = signal(false);
  const readiness = signal<ModReadiness | null>(null);
  const ping = signal<PingResult | null>(null);
  const pingLoading = signal(false);
  /** Whether the player put the floating inspector away; the selection stays. */
  const dismissed = signal(false);

  let settling: unknown = null;
  // A navigation key is down: the row it rests on is chosen only once it is let go.
  let keyHeld = false;
  const stopSettling = () => {
    if (settling !== null) env.clearTimeout(settling);
    settling = null;
  };
  effect(() => stopSettling);

  const details = latestWins();
  const histories = latestWins();
  const readinesses = latestWins();
  const pings = latestWins();

  // An answer for a server no longer selected is dropped; a failure clears what was shown.
  const forSelected = <T>(id: string, answer: { ok: true; value: T } | { ok: false; error: unknown }): T | null | undefined => {
    if (!answer.ok) return null;
    return selectedId.value === id ? answer.value : undefined;
  };

  async function loadHistory(id: string): Promise<void> {
    historyLoading.value = true;
    const answer = await histories(() => client.getServerHistory(id, historyRange.value));
    if (!answer) return;
    batch(() => {
      const value = forSelected(id, answer);
      if (value !== undefined) serverHistory.value = value;
      historyLoading.value = false;
    });
  }

  async function loadReadiness(id: string): Promise<void> {
    const answer = await readinesses(() => client.getModReadiness(id));
    if (!answer) return;
    const value = forSelected(id, answer);
    if (value !== undefined) readiness.value = value;
  }

  async function measurePing(id: string): Promise<void> {
    pingLoading.value = true;
    ping.value = null;
    const answer = await pings(() => client.pingServer(id));
    if (!answer) return;
    batch(() => {
      const value = forSelected(id, answer);
      if (value !== undefined) ping.value = value;
      pingLoading.value = false;
    });
  }

  /** Shows `id` as selected at once (null clears the inspector); whether there is a server to ask for. */
  function settle(id: string): void {
    stopSettling();
    settling = env.setTimeout(() => {
      settling = null;
      void fetchDetail(id);
    }, SETTLE_MS);
  }

  function show(id: string | null): id is string {
    stopSettling();
    const another = id !== selectedId.value;
    batch(() => {
      selectedId.value = id;
      // What was shown of another server goes at once: its chart, its mods' readiness and its
      // ping never stand beside this server's name while this one's are on their way.
      if (another) {
        serverHistory.value = null;
        readiness.value = null;
        ping.value = null;
      }
      joinError.value = null;
      dismissed.value = false;
    });
    if (id === null) {
      detail.value = null;
      serverHistory.value = null;
      readiness.value = null;
      ping.value = null;
      return false;
    }
    detailLoading.value = true;
    detailError.value = null;
    // A row of the page stands in for the detail until it arrives; another server's detail goes.
    const onPage = pageRows.value.some((r) => r.id === id);
    if (onPage && detail.value && detail.value.id !== id) detail.value = null;
    return true;
  }

  async function fetchDetail(id: string): Promise<void> {
    const answer = await details(() => client.getServer(id));
    // Dropped when a later request was made, or when the keyboard has since moved on to a row
    // it has not settled on yet (no later request, but no longer this server).
    if (!answer || selectedId.value !== id) return;
    batch(() => {
      if (answer.ok) {
        detail.value = answer.value;
        saved.noteViewed(id, answer.value.name);
      } else {
        detailError.value = toCommandError(answer.error);
      }
      detailLoading.value = false;
    });
    if (answer.ok) {
      void loadHistory(id);
      void loadReadiness(id);
      void measurePing(id);
    }
  }

  async function select(id: string | null): Promise<void> {
    if (show(id)) await fetchDetail(id);
  }

  return {
    selectedId,
    detail,
    detailLoading,
    detailError,
    joining,
    joinError,
    historyRange,
    serverHistory,
    historyLoading,
    readiness,
    ping,
    pingLoading,
    dismissed,
    loadHistory,
    loadReadiness,
    measurePing,
    /** Puts the floating inspector away, keeping the selected row. */
    dismiss(): void {
      dismissed.value = true;
    },
    select,
    /**
     * The keyboard's selection: the row is shown chosen now, and the server asked for once the
     * keys have rested on it (let go, then SETTLE_MS without another key).
     */
    choose(id: string): void {
      if (!show(id)) return;
      if (!keyHeld) settle(id);
    },
    /** A navigation key went down (and may repeat): nothing is asked for while it is held. */
    keyDown(): void {
      keyHeld = true;
      stopSettling();
    },
    /** The keys were let go (or the list lost the keyboard): the row they rest on settles. */
    keyUp(): void {
      if (!keyHeld) return;
      keyHeld = false;
      const id = selectedId.value;
      if (id !== null && settling === null) settle(id);
    },
    setHistoryRange(range: HistoryRange): void {
      if (range === historyRange.value) return;
      historyRange.value = range;
      serverHistory.value = null;
      if (selectedId.value !== null) void loadHistory(selectedId.value);
    },
    /**
     * Hands a join to Steam; the failure, or null. The failure shows under the inspector's Join
     * when it is that server's inspector; a caller elsewhere (the slot message) shows it itself.
     */
    async join(server: { id: string; name: string }): Promise<CommandError | null> {
      const here = selectedId.value === server.id;
      if (here) {
        joining.value = true;
        joinError.value = null;
      }
      let failed: CommandError | null = null;
      try {
        await client.joinServer(server.id, server.name);
        saved.noteJoined(server.id, server.name, true);
      } catch (e) {
        failed = toCommandError(e);
        // A join Steam could not take is in the history too, as the native side recorded it.
        if (failed.kind === "launch_failed") saved.noteJoined(server.id, server.name, false);
      }
      if (here) {
        joinError.value = failed;
        joining.value = false;
      }
      return failed;
    },
    openServerPage(id: string): void {
      client.openServerPage(id).catch(() => undefined);
    },
    openDiscordInvite(code: string): void {
      client.openDiscordInvite(code).catch(() => undefined);
    },
  };
});
export type InspectorModel = InstanceType<typeof InspectorModel>;
