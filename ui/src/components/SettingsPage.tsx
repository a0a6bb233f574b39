import { useEffect, useId, useRef, useState } from "preact/hooks";

import { collapseSpaces, formatAgeSince } from "../lib/format";
import { SETTINGS_BOUNDS, type Settings } from "../lib/types";
import { numberFromField, saveErrorText, settingsChanged } from "../models/settingsForm";
import { useApp } from "./AppContext";
import { LANGUAGES, t } from "../i18n/i18n";
import { Picker } from "./Picker";
import { countRender } from "../lib/renderCount";
import { Clocked } from "./Clocked";

const HISTORY_ROWS = 40;

/** A setting, its control and the hint under it, which the control names as its description. */
function Field({ label, hint, children }: { label: string; hint: string; children: (hintId: string) => preact.ComponentChildren }) {
  const hintId = useId();
  return (
    <div class="field">
      <label class="field-label">{label}</label>
      <div class="field-control">{children(hintId)}</div>
      <div class="field-hint" id={hintId}>
        {hint}
      </div>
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
  countRender("SettingsPage");
  const app = useApp();
  // Opened with the keyboard nowhere (a start that returns to Settings): the view's heading has it,
  // one Tab from the first setting.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (document.activeElement === null || document.activeElement === document.body) heading.current?.focus({ preventScroll: true });
  });
  const [working, setWorking] = useState<Settings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const saved = app.settings.settings.value;
  if (!saved) {
    return (
      <section class="view settings" aria-label={t("view.settings")}>
        <div class="empty-state">{t("settings.loading")}</div>
      </section>
    );
  }
  const shown = working ?? saved;
  const changed = settingsChanged(working, saved);
  const set = (change: Partial<Settings>) => setWorking({ ...shown, ...change });
  const identity = app.settings.installIdentity.value;
  const history = app.saved.launchHistory.value;
  const language = app.settings.language.value;

  return (
    <section class="view settings" aria-label={t("view.settings")}>
      <h1 ref={heading} tabIndex={-1}>
        {t("view.settings")}
      </h1>
      <p class="lede">{t("settings.lede")}</p>
      <Field label={t("settings.language")} hint={t("settings.language.hint")}>
        {(hint) => (
        <Picker
          label={t("settings.language")}
          describedBy={hint}
          value={language?.choice ?? ""}
          options={[
            { value: "", label: t("settings.language.desktop", { name: LANGUAGES.find((l) => l.tag === language?.desktop)?.name ?? "English" }) },
            // Each language by its own name.
            ...LANGUAGES.map((l) => ({ value: l.tag, label: l.name, data: true })),
          ]}
          onChoose={(tag) => void app.settings.chooseLanguage(tag === "" ? null : tag).catch((failure: unknown) => setError(saveErrorText(failure)))}
        />
        )}
      </Field>
      <Field label={t("settings.perPage")} hint={t("settings.perPage.hint", { min: SETTINGS_BOUNDS.minPerPage, max: SETTINGS_BOUNDS.maxPerPage })}>
        {(hint) => <input type="number" aria-label={t("settings.perPage")} aria-describedby={hint} min={SETTINGS_BOUNDS.minPerPage} max={SETTINGS_BOUNDS.maxPerPage} value={shown.perPage} {...onEdit((text) => set({ perPage: numberFromField(text) }))} />}
      </Field>
      <Field label={t("settings.autoRefresh")} hint={t("settings.autoRefresh.hint")}>
        {(hint) => <input type="checkbox" aria-label={t("settings.autoRefresh")} aria-describedby={hint} checked={shown.autoRefresh} onChange={(e) => set({ autoRefresh: (e.currentTarget as HTMLInputElement).checked })} />}
      </Field>
      <Field label={t("settings.interval")} hint={t("settings.interval.hint", { min: SETTINGS_BOUNDS.minRefreshIntervalSecs })}>
        {(hint) => <input
          type="number"
          aria-label={t("settings.interval")}
          aria-describedby={hint}
          min={SETTINGS_BOUNDS.minRefreshIntervalSecs}
          max={3600}
          disabled={!shown.autoRefresh}
          value={shown.refreshIntervalSecs}
          {...onEdit((text) => set({ refreshIntervalSecs: numberFromField(text) }))}
        />}
      </Field>
      <Field
        label={t("settings.discord")}
        hint={t("settings.discord.hint")}
      >
        {(hint) => <input type="checkbox" aria-label={t("settings.discord")} aria-describedby={hint} checked={shown.discordPresence} onChange={(e) => set({ discordPresence: (e.currentTarget as HTMLInputElement).checked })} />}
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
          {t("settings.save")}
        </button>
        <button type="button" class="button" disabled={!changed} onClick={() => setWorking(null)}>
          {t("settings.discard")}
        </button>
        <button type="button" class="button" title={`steam://run/${BKF_BUILD.steamAppId}`} onClick={() => void app.settings.launchGame()}>
          {t("settings.launchGame")}
        </button>
      </div>
      {error && <div class="error-text">{error}</div>}
      {app.settings.debugMode.value && (
        <div class="settings-section">
          <h2>{t("settings.identity")}</h2>
          <p class="lede">{t("settings.identity.lede")}</p>
          <div class="identity">
            <code class="code-box selectable" translate={false}>{identity && identity.id ? identity.id : t("settings.identity.unavailable")}</code>
            <span class="faint">{identity?.machineDerived ? t("settings.identity.machine") : t("settings.identity.random")}</span>
          </div>
        </div>
      )}
      <div class="settings-section">
        <div class="section-head">
          <h2>{t("settings.history")}</h2>
          {history.length > 0 && (
            <button type="button" class="link" onClick={() => void app.saved.clearHistory()}>
              {t("settings.history.clear")}
            </button>
          )}
        </div>
        {history.length === 0 ? (
          <p class="hint">{t("settings.history.empty")}</p>
        ) : (
          <div class="launch-list" role="list">
            {history.slice(0, HISTORY_ROWS).map((record, i) => (
              <div key={`${record.serverId}-${record.launchedAt}-${i}`} class="launch-row" role="listitem">
                <span class="launch-name" translate={false}>{collapseSpaces(record.serverName) || record.serverId}</span>
                <span class="launch-status">{record.succeeded ? t("settings.history.handed") : t("settings.history.failed")}</span>
                <span class="launch-age">
                  <Clocked text={(now) => formatAgeSince(record.launchedAt, now)} />
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
