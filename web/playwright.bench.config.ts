import { defineConfig } from "@playwright/test";
import base from "./playwright.config";

// The web benchmarks (scripts/bench-web): one worker, so nothing else runs beside a measurement.
// They run in Debian's headless shell of Chromium (the same engine, without the browser's own
// window): the full browser builds the interface pages of each new context's window (its address
// bar's popup) in a renderer of their own, which takes one core for about a second in the middle of
// the load measured, and a user's browser has its window before the page is opened.
// BENCH_CHROMIUM_BIN names another build; web.bench.ts measures the full browser after it.
export default defineConfig({
  ...base,
  use: {
    ...base.use,
    launchOptions: {
      ...base.use?.launchOptions,
      executablePath: process.env.BENCH_CHROMIUM_BIN || "/usr/bin/chromium-headless-shell",
    },
  },
  testDir: "e2e/bench",
  testMatch: "**/*.bench.ts",
  outputDir: "../build/e2e-bench-results",
  workers: 1,
  fullyParallel: false,
  timeout: 600_000,
  reporter: [["line"]],
});
