/** Every language says every text, with the same placeholders, in messages that compile. */
import MessageFormat from "@messageformat/core";
import { parse, type Token } from "@messageformat/parser";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { LANGUAGES } from "../../src/i18n/i18n";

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
  it("ship the languages the native side serves", () => {
    expect(LANGUAGES.map((l) => l.tag)).toEqual(["en", "de", "fr", "es", "pl", "ru", "cs", "pt-BR"]);
  });

  it.each(LANGUAGES.filter((l) => l.tag !== "en").map((l) => l.tag))("%s has exactly the English ids, the same placeholders, and compiles", (tag) => {
    const catalogue = read(tag);
    expect(Object.keys(catalogue).sort()).toEqual(Object.keys(english).sort());
    const format = new MessageFormat(tag, { strict: true });
    const mismatched = Object.keys(english).filter((id) => JSON.stringify(names(catalogue[id]!)) !== JSON.stringify(names(english[id]!)));
    expect(mismatched).toEqual([]);
    for (const [id, message] of Object.entries(catalogue)) expect(() => format.compile(message), id).not.toThrow();
  });

  it("finds a missing, an extra and a mismatched placeholder", () => {
    expect(names("{n} of {max} players")).toEqual(["max", "n"]);
    expect(names("{n, plural, one {# mod} other {# mods}}")).toEqual(["n"]);
    expect(names("{n} von {maximum} Spielern")).not.toEqual(names("{n} of {max} players"));
    expect(names("{rows} shown")).not.toEqual(names("shown"));
  });
});
