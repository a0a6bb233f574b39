// Compiles the page's message catalogues (src/i18n/messages/<tag>.json, ICU message syntax) into
// one small script per language that sets `globalThis.__bkfCatalogue`: functions, so that the
// window parses no message at run time. Used by build.mjs and by the tests' page harness.
import MessageFormat from "@messageformat/core";
import compileModule from "@messageformat/core/compile-module.js";
import { build } from "esbuild";
import { readdirSync, readFileSync } from "node:fs";

/** The languages with a catalogue; the page's tests hold them to the native side's list. */
export const LANGUAGE_TAGS = readdirSync(new URL("src/i18n/messages/", import.meta.url))
  .filter((name) => name.endsWith(".json"))
  .map((name) => name.slice(0, -".json".length))
  .sort();
const ROOT = new URL(".", import.meta.url).pathname;

export function readMessages(tag) {
  return JSON.parse(readFileSync(new URL(`src/i18n/messages/${tag}.json`, import.meta.url), "utf8"));
}

/** The script of one language: its messages compiled, with the runtime helpers they use. */
export async function compileCatalogue(tag, messages = readMessages(tag)) {
  const module = compileModule(new MessageFormat(tag, { strict: true }), messages);
  const marker = "export default {";
  if (!module.includes(marker)) throw new Error(`unexpected compiled catalogue for ${tag}`);
  const contents = module.replace(marker, `globalThis.__bkfCatalogue = { locale: ${JSON.stringify(tag)}, messages: {`) + "};\n";
  const result = await build({
    stdin: { contents, resolveDir: ROOT, loader: "js", sourcefile: `i18n-${tag}.js` },
    bundle: true,
    write: false,
    format: "iife",
    target: ["es2022"],
    minify: true,
    // Kept as UTF-8 (the window serves it so), a third of the size of escaped Cyrillic.
    charset: "utf8",
    legalComments: "none",
    logLevel: "warning",
  });
  return result.outputFiles[0].text;
}

const ACCENTED = Object.fromEntries([..."abcdeghiklmnorstuwyzABCDEGHIKLNORSTUWYZ"].map((c, i) => [c, "àƀçđéĝĥîķľɱñöŕšţûŵýžÀƁÇĐÉĜĤÎĶĽÑÖŔŠŢÛŴÝŽ"[i]]));

/**
 * The pseudo-language of the tests: every text the English catalogue makes, with accented letters,
 * 40 % longer and bracketed, so that a text not taken from the catalogue stands out, and so does
 * a layout that cannot take longer words.
 */
export async function compilePseudoCatalogue() {
  const english = await compileCatalogue("en");
  return `${english}
(() => {
  const accents = ${JSON.stringify(ACCENTED)};
  const pseudo = (text) => {
    const accented = [...text].map((c) => accents[c] ?? c).join("");
    const letters = text.replace(/[^A-Za-z]/g, "").length;
    return "[" + accented + (letters > 0 ? " " + "~".repeat(Math.ceil(letters * 0.4)) : "") + "]";
  };
  const english = globalThis.__bkfCatalogue.messages;
  globalThis.__bkfCatalogue = { locale: "en-XA", messages: Object.fromEntries(Object.entries(english).map(([id, f]) => [id, (p) => pseudo(f(p))])) };
})();
`;
}
