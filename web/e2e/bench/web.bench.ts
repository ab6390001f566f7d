// The web benchmarks, run by scripts/bench-web against the release build:
//   web-first-load-kb     bytes sent to a fresh first load of "/" (one source of 24 apps)
//   web-first-card-ms     navigation start to the first card shown, 1,000 cached apps
//   web-catalogue-ms      navigation start to the whole catalogue shown, 1,000 cached apps
//   web-catalogue-10k-ms  the same with 10,000 cached apps
//   web-long-lists-ms     the longest task of the page while it opens an app with 5,000 comments,
//                         the Messages view with 5,001 conversations, the last of them (a thread
//                         of 10,000 messages), and takes a chat event in that thread
// Each writes "BENCH <name> value=<x> better=lower" and its raw figures to the file BENCH_OUT. They
// run in Chromium's headless shell (playwright.bench.config.ts); the first card and the whole
// catalogue are measured in the full browser too, as raw figures.
import type { Browser, Page, Request } from "@playwright/test";
import { appendFileSync } from "node:fs";
import { DEVICE_USER, expect, test, type Store } from "../fixtures";
import { longThread, manyComments, manyConversations } from "../support/longLists";
import { platformHeaders } from "../support/store";

const reps = Math.max(3, Number(process.env.BENCH_REPS) || 5);
const only = process.env.BENCH_ONLY ?? "";
const selected = (...names: string[]) => names.some((n) => n.includes(only));

function out(line: string) {
  if (process.env.BENCH_OUT) appendFileSync(process.env.BENCH_OUT, line + "\n");
  else console.log(line);
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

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
// "networkidle" counts from the navigation, before the cards ask for their pictures). A worker that
// the page ends while its script is still arriving never reports that request's end: its requests
// count as ended when it closes.
function networkIdle(page: Page): () => Promise<void> {
  const inFlight = new Set<Request>();
  let quietSince = Date.now();
  const done = (request: Request) => {
    if (inFlight.delete(request) && inFlight.size === 0) quietSince = Date.now();
  };
  page.on("request", (request) => inFlight.add(request));
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  page.on("worker", (worker) =>
    worker.on("close", () => [...inFlight].filter((r) => r.url() === worker.url()).forEach(done)),
  );
  return async () => {
    for (;;) {
      if (inFlight.size === 0 && Date.now() - quietSince >= 500) return;
      await new Promise((r) => setTimeout(r, 50));
    }
  };
}

function kind(request: Request): string {
  const url = new URL(request.url());
  if (url.pathname.startsWith("/api/")) return url.pathname.includes("/assets/") ? "images" : "api";
  const type = request.resourceType();
  if (type === "document") return "document";
  if (type === "script") return "scripts";
  if (type === "stylesheet") return "styles";
  if (type === "image") return "images";
  if (type === "font") return "fonts";
  return "other";
}

interface Sent {
  wire: number; // body as sent plus response headers
  decoded: number; // body as the page reads it
  n: number;
}

test("web-first-load-kb", async ({ browser, store }) => {
  test.skip(!selected("web-first-load-kb"), "BENCH_ONLY");
  // One source with a first page of cards (24 apps with their icons): the figure is the client's.
  await seed(store, 24);
  const totals: number[] = [];
  let detail = "";
  let asked = "";
  let codings = new Set<string>();
  for (let r = 0; r < reps; r++) {
    const page = await freshPage(browser);
    const sizes = new Map<string, Sent>();
    const pending: Promise<void>[] = [];
    const idle = networkIdle(page);
    codings = new Set<string>();
    page.on("requestfinished", (req) => {
      pending.push(
        (async () => {
          const res = await req.response();
          const [sent, body, headers, reqHeaders] = await Promise.all([
            req.sizes(),
            res?.body().catch(() => Buffer.alloc(0)),
            res?.allHeaders(),
            req.allHeaders(),
          ]);
          const k = kind(req);
          const s = sizes.get(k) ?? { wire: 0, decoded: 0, n: 0 };
          s.wire += sent.responseBodySize + sent.responseHeadersSize;
          s.decoded += body?.length ?? 0;
          s.n += 1;
          sizes.set(k, s);
          if (k === "scripts") asked = reqHeaders["accept-encoding"] ?? "";
          codings.add(`${k}:${headers?.["content-encoding"] ?? "identity"}`);
        })(),
      );
    });
    await page.goto(store.url + "/");
    await expect(page.locator('[data-testid="catalogue-cards"] > *').first()).toBeVisible({ timeout: 60_000 });
    // The cards' pictures are asked for once the cards show: wait until nothing is in flight.
    await idle();
    await Promise.all(pending);
    const total = [...sizes.values()].reduce((a, s) => a + s.wire, 0) / 1024;
    totals.push(total);
    detail = [...sizes.entries()]
      .sort()
      .map(([k, s]) => `${k} ${(s.wire / 1024).toFixed(1)} KB (${(s.decoded / 1024).toFixed(1)} KB decoded) in ${s.n}`)
      .join(", ");
    await page.context().close();
  }
  out(`BENCH web-first-load-kb value=${median(totals).toFixed(1)} better=lower`);
  out(`web-first-load-kb: goal <= 300; bytes received (bodies as sent and response headers) until the network is idle, one source of 24 apps`);
  out(`web-first-load-kb: runs ${totals.map((t) => t.toFixed(1)).join(" ")} KB; last run: ${detail}`);
  out(`web-first-load-kb: the browser sent "Accept-Encoding: ${asked}"; answers: ${[...codings].sort().join(" ")}`);
});

// The console message by which the page reports its two frames (markCatalogueFrames).
const FRAMES_MESSAGE = "catalogue-frames ";

// Records, in the page, the frame that first shows a card and the frame that shows the whole
// catalogue (its cards and the count of all its apps), in ms from navigation start, and reports
// both in one console message. The test only listens: polling the page (waitForFunction) would
// run the test tool's own script in the page, about 40 ms of its thread's time, in the middle of
// the load it measures, and its predicate in every frame.
function markCatalogueFrames(page: Page, count: number) {
  return page.addInitScript(([count, message]: [number, string]) => {
    const w = window as unknown as { __firstCardAt: number | null; __catalogueAt: number | null };
    w.__firstCardAt = null;
    w.__catalogueAt = null;
    const cards = () => document.querySelector('[data-testid="catalogue-cards"]');
    const whole = () => {
      const results = document.querySelector('[data-testid="catalogue-results"]');
      return (results?.textContent ?? "").replace(/[^0-9]/g, "") === String(count);
    };
    let firstCardSeen = false;
    let catalogueSeen = false;
    const observer = new MutationObserver(() => {
      const shown = (cards()?.children.length ?? 0) > 0;
      if (shown && !firstCardSeen) {
        firstCardSeen = true;
        requestAnimationFrame(() => (w.__firstCardAt = performance.now()));
      }
      if (shown && !catalogueSeen && whole()) {
        catalogueSeen = true;
        observer.disconnect();
        requestAnimationFrame(() => {
          w.__catalogueAt = performance.now();
          console.log(message + JSON.stringify({ firstCard: w.__firstCardAt, catalogue: w.__catalogueAt }));
        });
      }
    });
    observer.observe(document, { subtree: true, childList: true, characterData: true });
  }, [count, FRAMES_MESSAGE] as [number, string]);
}

interface CatalogueLoad {
  firstCard: number;
  catalogue: number;
  // The first and the last catalogue page's answer ended (resource timing), ms from navigation start.
  firstPage: number;
  lastPage: number;
  pages: number;
  // The time the catalogue pages were under way, request sent to last byte, summed over the pages:
  // the service's share of the load (they are asked one after the other).
  answering: number;
}

async function loadCatalogue(browser: Browser, store: Store, count: number): Promise<CatalogueLoad> {
  const page = await freshPage(browser);
  await markCatalogueFrames(page, count);
  // The catalogue pages as the browser's network saw them, the worker's requests included (the
  // page's own resource timing lists only the requests of its own thread).
  const asked: Request[] = [];
  page.on("requestfinished", (req) => {
    if (new URL(req.url()).pathname === "/api/client/v1/apps") asked.push(req);
  });
  const reported = page.waitForEvent("console", {
    predicate: (m) => m.text().startsWith(FRAMES_MESSAGE),
    timeout: 120_000,
  });
  await page.goto(store.url + "/");
  const frames = JSON.parse((await reported).text().slice(FRAMES_MESSAGE.length));
  const { firstCard, catalogue } = frames as { firstCard: number; catalogue: number };
  const origin = await page.evaluate(() => performance.timeOrigin);
  await page.context().close();
  const pages = asked.map((req) => {
    const t = req.timing();
    return { start: t.startTime + t.requestStart - origin, end: t.startTime + t.responseEnd - origin };
  });
  const ends = pages.map((p) => p.end);
  return {
    firstCard,
    catalogue,
    firstPage: Math.min(...ends),
    lastPage: Math.max(...ends),
    pages: pages.length,
    answering: pages.reduce((sum, p) => sum + (p.end - p.start), 0),
  };
}

function catalogueFigures(name: string, loads: CatalogueLoad[]): string {
  const list = (pick: (l: CatalogueLoad) => number) => loads.map((l) => pick(l).toFixed(0)).join(" ");
  return [
    `${name}: runs: first card ${list((l) => l.firstCard)} ms; whole catalogue ${list((l) => l.catalogue)} ms`,
    `${name}: first catalogue page received at ${list((l) => l.firstPage)} ms, the last at ${list((l) => l.lastPage)} ms, in ${list((l) => l.pages)} requests`,
    `${name}: the catalogue pages under way (request sent to last byte, summed) ${list((l) => l.answering)} ms`,
  ].join("\n");
}

// The full browser, measured after the headless shell for comparison: there each fresh context is a
// new window, whose own interface pages are built in another renderer during the load
// (playwright.bench.config.ts).
const FULL_BROWSER = process.env.CHROMIUM_BIN || "/usr/bin/chromium";

test("web-first-card-ms and web-catalogue-ms", async ({ browser, store, playwright, launchOptions }) => {
  test.skip(!selected("web-first-card-ms", "web-catalogue-ms"), "BENCH_ONLY");
  await seed(store, 1000);
  const loads: CatalogueLoad[] = [];
  for (let r = 0; r < reps; r++) loads.push(await loadCatalogue(browser, store, 1000));
  // After the measured runs, not between them, so that nothing of the full browser runs beside them.
  const full = await playwright.chromium.launch({ ...launchOptions, headless: true, executablePath: FULL_BROWSER });
  const fullLoads: CatalogueLoad[] = [];
  try {
    for (let r = 0; r < reps; r++) fullLoads.push(await loadCatalogue(full, store, 1000));
  } finally {
    await full.close();
  }
  const firstCard = (ls: CatalogueLoad[]) => median(ls.map((l) => l.firstCard)).toFixed(0);
  const whole = (ls: CatalogueLoad[]) => median(ls.map((l) => l.catalogue)).toFixed(0);
  out(`BENCH web-first-card-ms value=${firstCard(loads)} better=lower`);
  out(`BENCH web-catalogue-ms value=${whole(loads)} better=lower`);
  out(`web-first-card-ms: goal <= 600; web-catalogue-ms: goal <= 1000; 1,000 cached apps, fresh browser context each run`);
  out(catalogueFigures("web-catalogue-ms", loads));
  out(
    `web-catalogue-ms: in the full browser (${FULL_BROWSER}, after these): medians first card ${firstCard(fullLoads)} ms, whole catalogue ${whole(fullLoads)} ms`,
  );
  out(catalogueFigures("web-catalogue-ms (full browser)", fullLoads));
});

test("web-catalogue-10k-ms", async ({ browser, store }) => {
  test.skip(!selected("web-catalogue-10k-ms"), "BENCH_ONLY");
  await seed(store, 10_000);
  const loads: CatalogueLoad[] = [];
  for (let r = 0; r < reps; r++) loads.push(await loadCatalogue(browser, store, 10_000));
  out(`BENCH web-catalogue-10k-ms value=${median(loads.map((l) => l.catalogue)).toFixed(0)} better=lower`);
  out(`web-catalogue-10k-ms: goal <= 2500; 10,000 cached apps, fresh browser context each run`);
  out(catalogueFigures("web-catalogue-10k-ms", loads));
});

// The page's long tasks (over 50 ms, PerformanceObserver), kept in the page from its start.
function recordLongTasks(page: Page) {
  return page.addInitScript(() => {
    const w = window as unknown as { __longTasks: [number, number][] };
    w.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__longTasks.push([e.startTime, e.duration]);
    }).observe({ type: "longtask", buffered: true });
  });
}

/**
 * The longest task of the page (0 when none took over 50 ms) from now until `done` has resolved
 * and the page has then been left alone for a second and a half (what it does after showing the
 * list counts too).
 */
async function longestTask(page: Page, done: () => Promise<void>): Promise<number> {
  const from = await page.evaluate(() => performance.now());
  await done();
  await page.waitForTimeout(1500);
  const tasks = await page.evaluate(() => (window as unknown as { __longTasks: [number, number][] }).__longTasks);
  return Math.max(0, ...tasks.filter(([start]) => start >= from).map(([, duration]) => duration));
}

test.describe("long lists", () => {
  test.use({ platformUser: DEVICE_USER });

  test("web-long-lists-ms", async ({ browser, store }) => {
    test.skip(!selected("web-long-lists-ms"), "BENCH_ONLY");
    const { catalogue } = store;
    catalogue.setChatEnabled(true);
    const app = catalogue.app({ name: "Commented" });
    catalogue.setApps([app]);
    manyComments(catalogue, app.id, 5000);
    // The thread first: its messages are older than the 5,000 conversations after it, so it is the
    // last of the list.
    const conv = longThread(catalogue, 10_000);
    const { lastMessageAt, updatedAt } = conv;
    manyConversations(catalogue, 5000);
    await store.addSource({ name: "Bench Source" });
    const runs: { comments: number; conversations: number; thread: number; event: number }[] = [];
    for (let r = 0; r < reps; r++) {
      const context = await browser.newContext({
        viewport: { width: 1280, height: 800 },
        locale: "zh-CN",
        extraHTTPHeaders: platformHeaders(DEVICE_USER),
      });
      const page = await context.newPage();
      await recordLongTasks(page);
      await page.goto(store.url + "/");
      const card = page.getByRole("article", { name: "Commented" }).getByRole("button").first();
      await expect(card).toBeVisible({ timeout: 60_000 });
      const comments = await longestTask(page, async () => {
        await card.click();
        await expect(page.locator("[data-comment-id]").first()).toBeVisible({ timeout: 120_000 });
      });
      const conversations = await longestTask(page, async () => {
        await page.locator('nav [data-view="messages"]').click();
        await expect(page.locator('[data-testid="conversation"]').first()).toBeVisible({ timeout: 120_000 });
      });
      // Scrolled to the end of the list, where the thread is.
      const row = page.locator(`[data-testid="conversation"][data-key$=":${conv.id}"]`);
      await expect(async () => {
        await page.getByRole("list", { name: "会话" }).locator("..").evaluate((box) => box.scrollTo(0, box.scrollHeight));
        await expect(row).toBeVisible({ timeout: 1000 });
      }).toPass({ timeout: 120_000 });
      const thread = await longestTask(page, async () => {
        await row.click();
        await expect(page.getByTestId("message").getByText("Message 10000", { exact: true })).toBeVisible({ timeout: 120_000 });
      });
      const text = `Live ${r}`;
      const event = await longestTask(page, async () => {
        catalogue.receive(conv.id, text);
        await expect.poll(() => catalogue.openStreams, { timeout: 120_000 }).toBe(1);
        catalogue.emit("chat", { type: "message", conversationId: conv.id });
        await expect(page.getByTestId("message").getByText(text, { exact: true })).toBeVisible({ timeout: 120_000 });
      });
      runs.push({ comments, conversations, thread, event });
      await context.close();
      // The event's message made the thread the newest: the next run finds it last again.
      Object.assign(conv, { lastMessageAt, updatedAt });
    }
    const longest = runs.map((r) => Math.max(r.comments, r.conversations, r.thread, r.event));
    const list = (pick: (r: (typeof runs)[number]) => number) => runs.map((x) => pick(x).toFixed(0)).join(" ");
    out(`BENCH web-long-lists-ms value=${median(longest).toFixed(0)} better=lower`);
    out(
      "web-long-lists-ms: goal <= 200; the longest task (0: none over 50 ms) while an app with 5,000 comments opens, the Messages view opens with 5,001 conversations, the last of them (a thread of 10,000 messages) is selected, and that thread takes a chat event",
    );
    out(
      `web-long-lists-ms: runs: comments ${list((r) => r.comments)} ms; conversations ${list((r) => r.conversations)} ms; thread ${list((r) => r.thread)} ms; chat event ${list((r) => r.event)} ms`,
    );
  });
});
