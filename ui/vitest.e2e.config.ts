import { defineConfig } from "vitest/config";

import { buildDefines } from "./settings.mjs";

// End-to-end journeys of the real launcher, driven through WebKitWebDriver under Xvfb.
export default defineConfig({
  define: buildDefines(),
  test: {
    include: ["tests/e2e/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
