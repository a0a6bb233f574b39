/** Every language says every text, with the same placeholders, in messages that compile. */
import MessageFormat from "@messageformat/core";
import { parse, type Token } from "@messageformat/parser";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { LANGUAGES } from "../../src/i18n/i18n";
import { SHIPPED_LANGUAGES } from "../../src/lib/commands";
// @ts-expect-error: the build's own script, plain JavaScript.
import { LANGUAGE_TAGS } from "../../i18n.mjs";
import { WATCH_LIMITS } from "../../src/models/slotAlertModel";

const read = (tag: string): Record<string, string> => JSON.parse(readFileSync(new URL(`../../src/i18n/messages/${tag}.json`, import.meta.url), "utf8"));
const english = read("en");

/** The names a message takes, with what it does with each ("n:plural", "name:argument"). */
function placeholders(message: string): string[] {
  const found = new Set<string>();
  const walk = (tokens: Token[]) => {
    for (const token of tokens) {
      if (token.type === "argument") found.add(`${token.arg}:argument`);
      else if (token.type === "function") found.add(`${token.arg}:${token.key}`);
      else if (token.type === "plural" || token.type === "select" || token.type === "selectordinal") {
        found.add(`${token.arg}:${token.type}`);
        for (const c of token.cases) walk(c.tokens);
      }
    }
  };
  walk(parse(message));
  return [...found].sort();
}

/** A plural's argument may be spoken in a branch or only counted ("#"): the names matter, not how. */
const names = (message: string) => [...new Set(placeholders(message).map((p) => p.split(":")[0]))].sort();

describe("the catalogues", () => {
  it("ship the languages the native side serves, each with a catalogue", () => {
    expect(LANGUAGES.map((l) => l.tag)).toEqual([...SHIPPED_LANGUAGES]);
    expect([...LANGUAGE_TAGS].sort()).toEqual([...SHIPPED_LANGUAGES].sort());
  });

  it.each(LANGUAGES.filter((l) => l.tag !== "en").map((l) => l.tag))("%s has exactly the English ids, the same placeholders, and compiles", (tag) => {
    const catalogue = read(tag);
    expect(Object.keys(catalogue).sort()).toEqual(Object.keys(english).sort());
    const format = new MessageFormat(tag, { strict: true });
    const mismatched = Object.keys(english).filter((id) => JSON.stringify(names(catalogue[id]!)) !== JSON.stringify(names(english[id]!)));
    expect(mismatched).toEqual([]);
    for (const [id, message] of Object.entries(catalogue)) expect(() => format.compile(message), id).not.toThrow();
  });

  // The counts whose words change with the number ("1 mod", "2 mods"; Polish "1 modu", "2 modów"):
  // every language says them through a plural of its own forms.
  const COUNTED: Record<string, string[]> = {
    "readiness.allReady": ["required"],
    "readiness.missingAndOutdated": ["required"],
    "readiness.missing": ["required"],
    "readiness.outdated": ["required"],
    "footer.shownOfMatched": ["matched"],
    "row.players": ["max"],
    "row.mods": ["n"],
    "title.servers": ["n"],
    "title.playersOnline": ["n"],
    "mods.listLabel": ["n"],
  };

  it.each(LANGUAGES.map((l) => l.tag))("%s says every count with its plural forms", (tag) => {
    const catalogue = read(tag);
    const unplural = Object.entries(COUNTED).flatMap(([id, args]) => args.filter((arg) => !placeholders(catalogue[id]!).includes(`${arg}:plural`)).map((arg) => `${id} (${arg})`));
    expect(unplural).toEqual([]);
  });

  // A count the English text puts before a noun ("All {required} mods") is a plural, whatever
  // the message; before a word that does not change with the number it needs none.
  it("has no count before a noun outside a plural in English", () => {
    const count = /\{(?:n|count|rows|matched|stored|missing|outdated|required|max|players|hours|minutes|days|seconds)\}\s*(\p{L}+)/gu;
    const INVARIANT = new Set(["of", "shown", "queued", "listed", "total", "missing", "out", "saved", "ms", "min", "s", "h", "d", "m"]);
    const nouns = Object.entries(english).flatMap(([id, message]) =>
      message.includes("plural") ? [] : [...message.matchAll(count)].filter((m) => !INVARIANT.has(m[1]!)).map((m) => `${id}: ${m[0]}`),
    );
    expect(nouns).toEqual([]);
    expect(Object.keys(COUNTED).every((id) => id in english)).toBe(true);
  });

  // A list's type-ahead goes to the option whose text starts with the typed letter.
  it.each(LANGUAGES.map((l) => l.tag))("%s words the watch times so each starts differently", (tag) => {
    const catalogue = read(tag);
    const format = new MessageFormat(tag);
    const labels = WATCH_LIMITS.map((m) =>
      m < 60 ? format.compile(catalogue["watch.forMinutes"]!)({ n: m }) : format.compile(catalogue["watch.forHours"]!)({ n: m / 60 }),
    );
    expect(new Set(labels.map((label) => label.trim().charAt(0).toLowerCase())).size).toBe(labels.length);
  });

  it("finds a missing, an extra and a mismatched placeholder", () => {
    expect(names("{n} of {max} players")).toEqual(["max", "n"]);
    expect(names("{n, plural, one {# mod} other {# mods}}")).toEqual(["n"]);
    expect(names("{n} von {maximum} Spielern")).not.toEqual(names("{n} of {max} players"));
    expect(names("{rows} shown")).not.toEqual(names("shown"));
  });
});
