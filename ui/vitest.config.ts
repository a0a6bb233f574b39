import { defineConfig } from "vitest/config";

import { buildDefines } from "./settings.mjs";

export default defineConfig({
  define: buildDefines(),
  test: {
    include: ["tests/**/*.test.ts"],
    setupFiles: ["tests/support/english.ts"],
    environment: "node",
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
