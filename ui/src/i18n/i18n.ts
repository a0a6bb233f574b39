/**
 * The page's texts in the player's language. Each language's messages are compiled when the page
 * is built (ICU message syntax, through @messageformat/core) into one small script of functions;
 * the window serves the chosen language's script as `i18n/current.js` before the page's own, so
 * the first frame is already in that language and nothing is parsed at run time. Another language
 * chosen in Settings is loaded on demand and applied at once.
 */
import { computed, signal } from "@preact/signals";

import { SHIPPED_LANGUAGES, type ShippedLanguage } from "../lib/commands";
import type english from "./messages/en.json";

export type MessageId = keyof typeof english;
export type MessageParams = Record<string, string | number>;
type Compiled = Record<string, (params: MessageParams) => string>;

export interface Catalogue {
  locale: string;
  messages: Compiled;
}

declare global {
  // Set by a language's script when it runs.
  // eslint-disable-next-line no-var
  var __bkfCatalogue: Catalogue | undefined;
}

// Each shipped language named in its own language; the list itself is the native side's.
const LANGUAGE_NAMES: Record<ShippedLanguage, string> = {
  en: "English",
  de: "Deutsch",
  fr: "Français",
  es: "Español",
  pl: "Polski",
  ru: "Русский",
  cs: "Čeština",
  "pt-BR": "Português (Brasil)",
};

/** The languages the launcher ships, by their BCP 47 tags, each named in its own language. */
export const LANGUAGES: readonly { tag: string; name: string }[] = SHIPPED_LANGUAGES.map((tag) => ({ tag, name: LANGUAGE_NAMES[tag] }));

const catalogue = signal<Catalogue>(globalThis.__bkfCatalogue ?? { locale: "en", messages: {} });
if (typeof document !== "undefined") document.documentElement.lang = catalogue.value.locale;

/** The language the page speaks (a BCP 47 tag), for Intl. */
export const locale = computed(() => catalogue.value.locale);

/** The text of `id` in the page's language; read in a component, the component follows a change of language. */
export function t(id: MessageId, params: MessageParams = {}): string {
  const message = catalogue.value.messages[id];
  return message ? message(params) : id;
}

/** The texts spoken now (for a caller that puts them back after a change). */
export function currentCatalogue(): Catalogue {
  return catalogue.peek();
}

export function useCatalogue(next: Catalogue): void {
  catalogue.value = next;
  if (typeof document !== "undefined") document.documentElement.lang = next.locale;
}

/** Loads a shipped language's script and speaks it from then on. */
export function loadLanguage(tag: string): Promise<void> {
  if (!LANGUAGES.some((l) => l.tag === tag)) return Promise.reject(new Error(`not a shipped language: ${tag}`));
  if (catalogue.value.locale === tag) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = `i18n-${tag}.js`;
    script.onload = () => {
      script.remove();
      const loaded = globalThis.__bkfCatalogue;
      if (!loaded || loaded.locale !== tag) return reject(new Error(`the ${tag} texts did not load`));
      useCatalogue(loaded);
      resolve();
    };
    script.onerror = () => {
      script.remove();
      reject(new Error(`the ${tag} texts did not load`));
    };
    document.head.append(script);
  });
}
