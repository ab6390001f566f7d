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
  // A test's limit catches a hang, not slowness: the suite runs beside the C++ tests on a busy
  // two-core machine, under the sanitizer build; a test takes a few seconds on a quiet machine and
  // ten times that on a machine shared by several builds. 150 s, 450 s with test.slow(): ctest
  // runs a file in shards of a few tests, one after the other, and ends a shard after a limit of
  // its own (tests/webclient/CMakeLists.txt); the shard's tests at their longest limit end before
  // it, so that a hang fails with Playwright's report of where it waited (testLimits.test.ts).
  // Waits have no shorter limit of their own (0: until the test's limit, also expect.poll and
  // toPass): a slow machine makes them slower, never fail. They end as soon as what they wait
  // for holds.
  timeout: 150_000,
  expect: { timeout: 0 },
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
