/** The stored settings, the debug flag and the install identity. */
import { createModel, signal } from "@preact/signals";

import { type CommandClient } from "../lib/commandClient";
import { loadLanguage } from "../i18n/i18n";
import type { InstallIdentity, LanguageChoice, Settings } from "../lib/types";

export const SettingsModel = createModel((client: CommandClient) => {
  const settings = signal<Settings | null>(null);
  const debugMode = signal(false);
  const installIdentity = signal<InstallIdentity | null>(null);
  const language = signal<LanguageChoice | null>(null);

  return {
    settings,
    debugMode,
    installIdentity,
    language,
    async loadLanguageChoice(): Promise<void> {
      language.value = await client.getLanguage();
    },
    /** Speaks `tag` (null: the desktop's language) from now on and at the next start. */
    async chooseLanguage(tag: string | null): Promise<void> {
      const chosen = await client.setLanguage(tag);
      language.value = chosen;
      await loadLanguage(chosen.choice ?? chosen.desktop);
    },
    restore(stored: Settings): void {
      settings.value = stored;
    },
    async loadDebug(): Promise<void> {
      const debug = await client.isDebugMode();
      debugMode.value = debug;
      if (debug) installIdentity.value = await client.getInstallIdentity();
    },
    /** The settings as stored; a failure is thrown back to the settings page. */
    async save(next: Settings): Promise<Settings> {
      const stored = await client.updateSettings(next);
      settings.value = stored;
      return stored;
    },
    launchGame(): Promise<void> {
      return client.launchGame().then(
        () => undefined,
        () => undefined,
      );
    },
  };
});
export type SettingsModel = InstanceType<typeof SettingsModel>;
