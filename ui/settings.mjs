// The build's settings for the page (hosts, ids, version), written by CMake from the same cache
// variables the native side is built with, so the page and the native side agree on them.
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";

export function buildSettingsPath() {
  const fromArgs = process.argv.indexOf("--settings");
  if (fromArgs >= 0 && process.argv[fromArgs + 1]) return resolve(process.argv[fromArgs + 1]);
  if (process.env.BKF_UI_SETTINGS) return resolve(process.env.BKF_UI_SETTINGS);
  const build = process.env.BKF_BUILD_DIR ?? new URL("../build", import.meta.url).pathname;
  return join(resolve(build), "generated", "ui-settings.json");
}

export function readBuildSettings() {
  const path = buildSettingsPath();
  if (!existsSync(path)) throw new Error(`${path} is missing: configure the build first (./scripts/build)`);
  return JSON.parse(readFileSync(path, "utf8"));
}

/** esbuild's and Vitest's `define`: the settings as the global BKF_BUILD. */
export function buildDefines() {
  return { BKF_BUILD: JSON.stringify(readBuildSettings()) };
}
