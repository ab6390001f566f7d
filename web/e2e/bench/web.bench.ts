// web-first-load-kb and web-catalogue-ms, run by scripts/bench-web against the release build.
// Each writes "BENCH <name> value=<x> better=lower" and its raw figures to the file BENCH_OUT.
import type { Browser, Page } from "@playwright/test";
import { appendFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { expect, test, type Store } from "../fixtures";

const reps = Math.max(3, Number(process.env.BENCH_REPS) || 5);
const only = process.env.BENCH_ONLY ?? "";

function out(line: string) {
  if (process.env.BENCH_OUT) appendFileSync(process.env.BENCH_OUT, line + "\n");
  else console.log(line);
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// The loaded catalogue as the Install view shows it: its cards and the count of all its apps.
function catalogueShown(count: number) {
  const cards = document.querySelector('[data-testid="catalogue-cards"]');
  const results = document.querySelector('[data-testid="catalogue-results"]');
  const digits = (results?.textContent ?? "").replace(/[^0-9]/g, "");
  return !!cards && cards.children.length > 0 && digits === String(count);
}

async function seed(store: Store, count: number) {
  const { catalogue } = store;
  catalogue.setApps(Array.from({ length: count }, () => catalogue.app()));
  await store.addSource({ name: "Bench Source" });
}

async function freshPage(browser: Browser): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "zh-CN" });
  return context.newPage();
}

// Resolves once no request of the page has been in flight for 500 ms (Playwright's own
// "networkidle" counts from the navigation, before the cards ask for their pictures).
function networkIdle(page: Page): () => Promise<void> {
  let inFlight = 0;
  let quietSince = Date.now();
  page.on("request", () => inFlight++);
  const done = () => {
    inFlight--;
    if (inFlight === 0) quietSince = Date.now();
  };
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  return async () => {
    for (;;) {
      if (inFlight === 0 && Date.now() - quietSince >= 500) return;
      await new Promise((r) => setTimeout(r, 50));
    }
  };
}

function kind(type: string, url: URL): string {
  if (url.pathname.startsWith("/api/")) return url.pathname.includes("/assets/") ? "images" : "api";
  if (type === "document") return "document";
  if (type === "script") return "scripts";
  if (type === "stylesheet") return "styles";
  if (type === "image") return "images";
  if (type === "font") return "fonts";
  return "other";
}

test("web-first-load-kb", async ({ browser, store }) => {
  test.skip(!"web-first-load-kb".includes(only), "BENCH_ONLY");
  // One source with a first page of cards (24 apps with their icons): the figure is the client's.
  await seed(store, 24);
  const totals: number[] = [];
  let detail = "";
  for (let r = 0; r < reps; r++) {
    const page = await freshPage(browser);
    const sizes = new Map<string, { gz: number; n: number }>();
    const pending: Promise<void>[] = [];
    const idle = networkIdle(page);
    page.on("response", (res) => {
      pending.push(
        (async () => {
          const body = await res.body().catch(() => Buffer.alloc(0));
          const k = kind(res.request().resourceType(), new URL(res.url()));
          const s = sizes.get(k) ?? { gz: 0, n: 0 };
          s.gz += body.length ? gzipSync(body, { level: 9 }).length : 0;
          s.n += 1;
          sizes.set(k, s);
        })(),
      );
    });
    await page.goto(store.url + "/");
    await page.waitForFunction(catalogueShown, 24, { timeout: 60_000 });
    // The cards' pictures are asked for once the cards show: wait until nothing is in flight.
    await idle();
    await Promise.all(pending);
    const total = [...sizes.values()].reduce((a, s) => a + s.gz, 0) / 1024;
    totals.push(total);
    detail = [...sizes.entries()]
      .sort()
      .map(([k, s]) => `${k} ${(s.gz / 1024).toFixed(1)} KB in ${s.n}`)
      .join(", ");
    await page.context().close();
  }
  const value = median(totals);
  out(`BENCH web-first-load-kb value=${value.toFixed(1)} better=lower`);
  out(`web-first-load-kb: goal <= 350; gzip -9 of every response until the network is idle, one source of 24 apps`);
  out(`web-first-load-kb: runs ${totals.map((t) => t.toFixed(1)).join(" ")} KB; last run: ${detail}`);
});

test("web-catalogue-ms", async ({ browser, store }) => {
  test.skip(!"web-catalogue-ms".includes(only), "BENCH_ONLY");
  await seed(store, 1000);
  const times: number[] = [];
  for (let r = 0; r < reps; r++) {
    const page = await freshPage(browser);
    // From navigation start (performance.now() = 0) to the frame that shows the loaded catalogue.
    await page.addInitScript(`(() => {
      const shown = ${catalogueShown.toString()};
      window.__catalogueShownAt = null;
      const observer = new MutationObserver(() => {
        if (window.__catalogueShownAt !== null || !shown(1000)) return;
        observer.disconnect();
        requestAnimationFrame(() => { window.__catalogueShownAt = performance.now(); });
      });
      observer.observe(document, { subtree: true, childList: true, characterData: true });
    })();`);
    await page.goto(store.url + "/");
    const at = await page.waitForFunction(() => (window as unknown as { __catalogueShownAt: number | null }).__catalogueShownAt, null, {
      timeout: 60_000,
    });
    times.push(Number(await at.jsonValue()));
    await expect(page.locator('[data-testid="catalogue-cards"]')).toBeVisible();
    await page.context().close();
  }
  out(`BENCH web-catalogue-ms value=${median(times).toFixed(0)} better=lower`);
  out(`web-catalogue-ms: goal <= 1000; 1,000 cached apps, fresh browser context each run`);
  out(`web-catalogue-ms: runs ${times.map((t) => t.toFixed(0)).join(" ")} ms`);
});
