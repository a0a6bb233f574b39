import { defineConfig } from "vitest/config";

import { buildDefines } from "./settings.mjs";

// Figures of the real launcher (bridge round trip, start-up, memory), measured through WebKitWebDriver.
export default defineConfig({
  define: buildDefines(),
  test: { include: ["bench/**/*.bench.ts"], environment: "node", testTimeout: 300_000, hookTimeout: 120_000 },
});
