import { useState } from "preact/hooks";

import { collapseSpaces, formatAgeSince } from "../lib/format";
import { SETTINGS_BOUNDS, type Settings } from "../lib/types";
import { numberFromField, saveErrorText, settingsChanged } from "../models/settingsForm";
import { useApp } from "./AppContext";

const HISTORY_ROWS = 40;

function Field({ label, hint, children }: { label: string; hint: string; children: preact.ComponentChildren }) {
  return (
    <div class="field">
      <label class="field-label">{label}</label>
      <div class="field-control">{children}</div>
      <div class="field-hint">{hint}</div>
    </div>
  );
}

/**
 * A field's text is taken on every keystroke and again when it is committed: assistive technology and
 * form fillers may set a value with only a change event, and the page redraws every second, which would
 * otherwise put the old number back.
 */
function onEdit(take: (text: string) => void) {
  const handler = (e: Event) => take((e.currentTarget as HTMLInputElement).value);
  return { onInput: handler, onChange: handler };
}

export function SettingsPage() {
  const app = useApp();
  const [working, setWorking] = useState<Settings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const saved = app.settings.settings.value;
  if (!saved) {
    return (
      <section class="view settings" aria-label="Settings">
        <div class="empty-state">Loading settings…</div>
      </section>
    );
  }
  const shown = working ?? saved;
  const changed = settingsChanged(working, saved);
  const set = (change: Partial<Settings>) => setWorking({ ...shown, ...change });
  const identity = app.settings.installIdentity.value;
  const history = app.saved.launchHistory.value;

  return (
    <section class="view settings" aria-label="Settings">
      <h1>Settings</h1>
      <p class="lede">Stored locally in the launcher's configuration directory. No Brackenfield account is required, and the launcher sends no credentials.</p>
      <Field label="Servers per page" hint={`Between ${SETTINGS_BOUNDS.minPerPage} and ${SETTINGS_BOUNDS.maxPerPage}. Larger pages mean fewer requests.`}>
        <input type="number" aria-label="Servers per page" min={SETTINGS_BOUNDS.minPerPage} max={SETTINGS_BOUNDS.maxPerPage} value={shown.perPage} {...onEdit((text) => set({ perPage: numberFromField(text) }))} />
      </Field>
      <Field label="Refresh automatically" hint="On by default. The list refreshes only while the window is visible and the browser is open, so a backgrounded launcher makes no requests.">
        <input type="checkbox" aria-label="Refresh automatically" checked={shown.autoRefresh} onChange={(e) => set({ autoRefresh: (e.currentTarget as HTMLInputElement).checked })} />
      </Field>
      <Field label="Refresh interval" hint={`Seconds. Floored at ${SETTINGS_BOUNDS.minRefreshIntervalSecs}.`}>
        <input
          type="number"
          aria-label="Refresh interval"
          min={SETTINGS_BOUNDS.minRefreshIntervalSecs}
          max={3600}
          disabled={!shown.autoRefresh}
          value={shown.refreshIntervalSecs}
          {...onEdit((text) => set({ refreshIntervalSecs: numberFromField(text) }))}
        />
      </Field>
      <Field
        label="Discord status"
        hint={'Shows "Brackenfield launcher" as the application you are running, along with the server you are viewing. Turn this off to publish nothing to Discord.'}
      >
        <input type="checkbox" aria-label="Discord status" checked={shown.discordPresence} onChange={(e) => set({ discordPresence: (e.currentTarget as HTMLInputElement).checked })} />
      </Field>
      <div class="button-row settings-buttons">
        <button
          type="button"
          class="button"
          disabled={!changed}
          onClick={() => {
            if (!working) return;
            setError(null);
            app.saveSettings(working).then(
              () => setWorking(null),
              (failure: unknown) => setError(saveErrorText(failure)),
            );
          }}
        >
          Save changes
        </button>
        <button type="button" class="button" disabled={!changed} onClick={() => setWorking(null)}>
          Discard
        </button>
        <button type="button" class="button" title={`steam://run/${BKF_BUILD.steamAppId}`} onClick={() => void app.settings.launchGame()}>
          Launch Arma Reforger
        </button>
      </div>
      {error && <div class="error-text">{error}</div>}
      {app.settings.debugMode.value && (
        <div class="settings-section">
          <h2>Install identity (debug)</h2>
          <p class="lede">
            Sent with every API request so Brackenfield can count distinct installs rather than only requests. Derived from this machine, salted and hashed — the machine value itself never leaves the
            process.
          </p>
          <div class="identity">
            <code class="code-box selectable">{identity && identity.id ? identity.id : "unavailable"}</code>
            <span class="faint">{identity?.machineDerived ? "machine-derived (survives reinstall)" : "random fallback (no machine source readable)"}</span>
          </div>
        </div>
      )}
      <div class="settings-section">
        <div class="section-head">
          <h2>Launch history</h2>
          {history.length > 0 && (
            <button type="button" class="link" onClick={() => void app.saved.clearHistory()}>
              Clear history and recents
            </button>
          )}
        </div>
        {history.length === 0 ? (
          <p class="hint">Servers you join are recorded here.</p>
        ) : (
          <div class="launch-list" role="list">
            {history.slice(0, HISTORY_ROWS).map((record, i) => (
              <div key={`${record.serverId}-${record.launchedAt}-${i}`} class="launch-row" role="listitem">
                <span class="launch-name">{collapseSpaces(record.serverName) || record.serverId}</span>
                <span class="launch-status">{record.succeeded ? "handed to Steam" : "failed"}</span>
                <span class="launch-age">{formatAgeSince(record.launchedAt, app.status.now.value)}</span>
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
