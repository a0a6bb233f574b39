import { defineConfig } from "vitest/config";

// Figures of the real launcher (bridge round trip, start-up, memory), measured through WebKitWebDriver.
export default defineConfig({
  test: { include: ["bench/**/*.bench.ts"], environment: "node", testTimeout: 300_000, hookTimeout: 120_000 },
});
