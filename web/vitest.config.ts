import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "*.test.ts"],
    environment: "node",
    // A limit that catches a hang: the tables run in milliseconds, also on a busy machine.
    testTimeout: 120_000,
  },
});
