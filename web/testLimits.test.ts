// A hung browser test ends by Playwright's own limit, with its report of where it waited, not by
// ctest's: ctest runs each browser test file in shards (tests/webclient/CMakeLists.txt) whose
// tests run one after the other, and ends a shard after its TIMEOUT.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import config from "./playwright.config";

const web = fileURLToPath(new URL(".", import.meta.url));
const shards = readFileSync(new URL("../tests/webclient/CMakeLists.txt", import.meta.url), "utf8");
const setting = (pattern: RegExp) => Number(pattern.exec(shards)?.[1]);

interface Suite {
  file: string;
  specs?: { tests: unknown[] }[];
  suites?: Suite[];
}
const testsIn = (s: Suite): number =>
  (s.specs ?? []).reduce((n, spec) => n + spec.tests.length, 0) + (s.suites ?? []).reduce((n, c) => n + testsIn(c), 0);

it("a shard's tests, each at its longest limit, end before ctest's limit of the shard", () => {
  const perShard = setting(/set\(STORE_E2E_TESTS_PER_SHARD (\d+)\)/);
  const shardLimit = setting(/\bTIMEOUT (\d+)\b/);
  expect(perShard).toBeGreaterThan(0);
  expect(shardLimit).toBeGreaterThan(0);
  // The tests Playwright runs: a loop or a table makes more of them than the lines ctest counts.
  const listed = JSON.parse(
    execFileSync("npx", ["playwright", "test", "--list", "--reporter=json"], { cwd: web, encoding: "utf8" }),
  ) as { suites: Suite[] };
  expect(listed.suites.length).toBeGreaterThan(0);
  // test.slow() triples a test's limit; a minute starts Playwright and its browser.
  const longest = (3 * config.timeout!) / 1000;
  for (const file of listed.suites) {
    const source = readFileSync(`${web}/e2e/${file.file}`, "utf8");
    // As CMakeLists.txt counts: the lines that begin with test(, a shard per perShard of them.
    const count = source.split("\n").filter((line) => /^[ \t]*test\(/.test(line)).length;
    const fileShards = Math.max(1, Math.ceil(count / perShard));
    // Playwright gives each shard of a run an equal share of its tests, give or take one.
    const inShard = Math.ceil(testsIn(file) / fileShards);
    expect(inShard * longest + 60, file.file).toBeLessThan(shardLimit);
  }
});
