import { defineConfig } from "@playwright/test";

// The browser tests: Debian's Chromium, headless; each test starts its own service, stand-ins
// and database (web/e2e/fixtures.ts). No browser is downloaded.
const asRoot = typeof process.getuid === "function" && process.getuid() === 0;

export default defineConfig({
  testDir: "e2e",
  testMatch: "**/*.e2e.ts",
  // One folder per run: ctest runs the test files as separate runs side by side.
  outputDir: `../build/e2e-results/${process.env.STORE_E2E_RUN || "all"}`,
  workers: 2,
  fullyParallel: true,
  retries: 0,
  // Generous limits: the suite runs beside the C++ tests on a busy two-core machine, under the
  // sanitizer build. Waits end as soon as the page shows what they wait for.
  timeout: 120_000,
  expect: { timeout: 30_000 },
  forbidOnly: true,
  reporter: [["line"]],
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: {
      executablePath: process.env.CHROMIUM_BIN || "/usr/bin/chromium",
      args: asRoot ? ["--no-sandbox"] : [],
    },
    viewport: { width: 1280, height: 800 },
    locale: "zh-CN",
    timezoneId: "UTC",
    trace: "off",
    screenshot: "only-on-failure",
  },
});
