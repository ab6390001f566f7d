import { defineConfig } from "@playwright/test";

// The browser tests: Debian's Chromium, headless; each test starts its own service, stand-ins
// and database (web/e2e/fixtures.ts). No browser is downloaded.
const asRoot = typeof process.getuid === "function" && process.getuid() === 0;

export default defineConfig({
  testDir: "e2e",
  testMatch: "**/*.spec.ts",
  outputDir: "../build/e2e-results",
  workers: 2,
  fullyParallel: true,
  retries: 0,
  timeout: 60_000,
  expect: { timeout: 15_000 },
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
