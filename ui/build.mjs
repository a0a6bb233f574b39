// Bundles the page into dist/: index.html, one script (app.js) and one style sheet (app.css).
// usage: node build.mjs [--settings BUILD/generated/ui-settings.json] [--watch]
import { build } from "esbuild";
import { copyFile, mkdir, readdir, rm, writeFile } from "node:fs/promises";

import { compileCatalogue, LANGUAGE_TAGS } from "./i18n.mjs";
import { buildDefines } from "./settings.mjs";

const watch = process.argv.includes("--watch");
await rm("dist", { recursive: true, force: true });
await mkdir("dist", { recursive: true });
await build({
  entryPoints: { app: "src/main.tsx" },
  outdir: "dist",
  bundle: true,
  format: "iife",
  target: ["es2022"],
  minify: !watch,
  sourcemap: false,
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  logLevel: "warning",
  define: { "process.env.NODE_ENV": '"production"', ...buildDefines() },
});
await copyFile("index.html", "dist/index.html");
// One script per language; the window serves the chosen one as i18n-current.js.
for (const tag of LANGUAGE_TAGS) await writeFile(`dist/i18n-${tag}.js`, await compileCatalogue(tag));
const files = (await readdir("dist")).sort().join(" ");
const expected = ["app.css", "app.js", "index.html", ...LANGUAGE_TAGS.map((tag) => `i18n-${tag}.js`)].sort().join(" ");
if (files !== expected) {
  throw new Error(`unexpected bundle contents: ${files}`);
}
