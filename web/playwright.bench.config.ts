import { defineConfig } from "@playwright/test";
import base from "./playwright.config";

// The web benchmarks (scripts/bench-web): one worker, so nothing else runs beside a measurement.
export default defineConfig({
  ...base,
  testDir: "e2e/bench",
  testMatch: "**/*.bench.ts",
  outputDir: "../build/e2e-bench-results",
  workers: 1,
  fullyParallel: false,
  timeout: 600_000,
  reporter: [["line"]],
});
