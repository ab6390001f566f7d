import type { Page } from "@playwright/test";
import { cachedAppId, expect, switchLanguage, test, type CatalogueApp } from "./fixtures";

// The install flow in the page: options dialog, activity panel, the POST it makes, and what
// follows a success or a failure. The browser starts in Chinese.

type Store = Parameters<Parameters<typeof test>[2]>[0]["store"];

/** Keeps a success on screen, so that a test sees it before it would close by itself. */
async function keepSuccessOpen(store: Store) {
  await store.api("PATCH", "/settings", {
    clientTitle: "",
    commentDisplayName: "",
    defaultPageSize: 24,
    autoSyncEnabled: false,
    autoSyncIntervalMinutes: 60,
    syncOnStartup: false,
    installSuccessDismissSeconds: 0,
    autoUpdateEnabled: false,
    autoUpdateIntervalMinutes: 60,
  });
}

const activity = (page: Page) => page.getByTestId("install-activity");
const card = (page: Page, name: string) => page.getByRole("article", { name });
const detail = (page: Page) => page.getByTestId("app-detail");

async function openDetail(page: Page, name: string) {
  await card(page, name).getByRole("button", { name: new RegExp(name) }).first().click();
  await expect(detail(page).getByRole("heading", { level: 2, name })).toBeVisible();
}

/** The body of the next POST install. */
function nextInstallBody(page: Page) {
  return page
    .waitForRequest((r) => r.method() === "POST" && r.url().endsWith("/api/client/v1/install"))
    .then((r) => r.postDataJSON() as Record<string, unknown>);
}

async function expectHistoryRow(page: Page, appName: string, result: string, version: string) {
  await page.getByRole("navigation").getByText("历史").click();
  const row = page.getByTestId("history-row").filter({ hasText: appName });
  await expect(row).toHaveCount(1);
  await expect(row).toContainText(result);
  await expect(row).toContainText(version);
}

test("an install from the catalogue card goes through the activity panel and is recorded", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  catalogue.setApps([catalogue.app({ name: "Notes" })]);
  await store.addSource();
  await keepSuccessOpen(store);
  await page.goto("/");

  const body = nextInstallBody(page);
  await card(page, "Notes").getByRole("button", { name: /安装/ }).last().click();
  expect(await body).toEqual({ appId: expect.any(Number), version: "1.0.0", mirrorId: "" });
  await expect(activity(page)).toHaveAttribute("data-install-status", "success");
  await expect(activity(page)).toContainText("Notes 已安装");
  await expect(activity(page).getByRole("button", { name: "重试" })).toHaveCount(0);

  // The installed list was loaded again: the card and the detail page know the app.
  await openDetail(page, "Notes");
  await expect(detail(page).getByTestId("installed-state")).toContainText("已安装");
  await activity(page).getByRole("button", { name: "关闭" }).click();
  await expect(activity(page)).toHaveCount(0);
  await expectHistoryRow(page, "Notes", "成功", "1.0.0");
});

test("the detail page installs the latest or a listed version, and a success closes by itself", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  const latest = catalogue.version("com.example.multi", "2.0.0");
  const older = catalogue.version("com.example.multi", "1.5.0");
  catalogue.setApps([
    catalogue.app({ name: "Multi", packageId: "com.example.multi", latestVersion: latest, versions: [latest, older] }),
  ]);
  await store.addSource();
  await page.goto("/");
  await openDetail(page, "Multi");

  const versions = detail(page).getByTestId("versions-table");
  await expect(versions.getByRole("row")).toHaveCount(3);
  let body = nextInstallBody(page);
  await versions.getByRole("button", { name: "安装 1.5.0" }).click();
  expect(await body).toMatchObject({ version: "1.5.0", mirrorId: "" });
  // The default dismissal time closes the success by itself.
  await expect(activity(page)).toHaveCount(0);

  body = nextInstallBody(page);
  await detail(page).getByRole("button", { name: /^(安装|重新安装|更新)$/ }).click();
  expect(await body).toMatchObject({ version: "2.0.0" });
  await expect(activity(page)).toHaveCount(0);
  await page.getByRole("navigation").getByText("历史").click();
  const rows = page.getByTestId("history-row");
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0)).toContainText("2.0.0");
  await expect(rows.nth(1)).toContainText("1.5.0");
  await expect(rows.filter({ hasText: "成功" })).toHaveCount(2);
});

test("a protected app asks for its password first and sends it trimmed", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setApps([catalogue.app({ name: "Vault", installProtected: true })]);
  await store.addSource();
  await keepSuccessOpen(store);
  await page.goto("/");
  await openDetail(page, "Vault");

  await detail(page).getByRole("button", { name: "安装", exact: true }).click();
  const dialog = page.getByRole("dialog");
  await expect(dialog).toContainText("安装 Vault 1.0.0");
  // No mirror applies to a package on the source's own host: only the password is asked.
  await expect(dialog.getByRole("radio")).toHaveCount(0);
  await dialog.getByRole("button", { name: "开始安装" }).click();
  await expect(dialog).toContainText("请输入安装密码");

  await dialog.getByLabel("安装密码").fill("  open sesame ");
  const body = nextInstallBody(page);
  await dialog.getByRole("button", { name: "开始安装" }).click();
  expect(await body).toMatchObject({ installPassword: "open sesame", mirrorId: "" });
  // The dialog shows the activity in place of its form.
  await expect(dialog.getByTestId("install-activity")).toHaveAttribute("data-install-status", "success");
  await expect(dialog.getByLabel("安装密码")).toHaveCount(0);
  await dialog.getByRole("button", { name: "关闭" }).last().click();
  await expect(dialog).toHaveCount(0);
});

test("a package on the code-hosting service offers the source's mirrors, its default preselected", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  const hosted: CatalogueApp = catalogue.app({ name: "Hosted", packageId: "com.example.hosted" });
  const v = catalogue.version("com.example.hosted", "1.0.0");
  hosted.latestVersion = { ...v, downloadUrl: "https://github.com/example/hosted/releases/download/v1/h.nmvapp" };
  hosted.versions = [hosted.latestVersion];
  catalogue.setApps([hosted]);
  catalogue.setMirrors([
    { kind: "download", name: "Mirror One", url: `${catalogue.origin}/mirror-one` },
    { kind: "download", name: "Mirror Two", url: `${catalogue.origin}/mirror-two` },
    { kind: "raw", name: "Raw Mirror", url: `${catalogue.origin}/raw` },
  ]);
  const source = (await store.addSource()) as { id: number };
  const { sources } = await store.api<{ sources: { id: number; githubMirrors: { id: string; name: string }[] }[] }>(
    "GET",
    "/sources",
  );
  const mirrors = sources[0].githubMirrors;
  const two = mirrors.find((m) => m.name === "Mirror Two")!;
  const one = mirrors.find((m) => m.name === "Mirror One")!;
  await store.api("PATCH", `/sources/${source.id}`, {
    name: "Stand-in",
    url: catalogue.url,
    groupCodes: [],
    chatEnabled: true,
    adsPreference: "unset",
    defaultDownloadMirrorId: two.id,
    defaultRawMirrorId: "",
  });
  await keepSuccessOpen(store);
  await page.goto("/");

  await card(page, "Hosted").getByRole("button", { name: /安装/ }).last().click();
  const dialog = page.getByRole("dialog");
  // The download mirrors and the direct choice; the raw mirror is of the other kind.
  await expect(dialog.getByRole("radio")).toHaveCount(3);
  await expect(dialog.getByRole("radio", { name: "Mirror Two" })).toBeChecked();
  await expect(dialog.getByLabel("安装密码")).toHaveCount(0);

  await dialog.getByRole("radio", { name: "Mirror One" }).check();
  const body = nextInstallBody(page);
  await dialog.getByRole("button", { name: "开始安装" }).click();
  expect(await body).toMatchObject({ mirrorId: one.id });
  await expect(dialog.getByTestId("install-activity")).toHaveAttribute("data-install-status", /success|failed/);
});

test("an install that the service refuses ends failed, with Retry and Open history", async ({ page, store }) => {
  const { catalogue } = store;
  const app = catalogue.app({ name: "Broken", packageId: "com.example.bad", latestVersion: catalogue.version("com.example.bad", "1.0.0") });
  catalogue.setApps([app]);
  const source = (await store.addSource()) as { id: number };
  await page.goto("/");
  await expect(card(page, "Broken")).toContainText("1.0.0");
  // The source has dropped the version since the page loaded its catalogue: the page cannot tell
  // beforehand, and the service refuses the version it asks for.
  app.latestVersion = catalogue.version("com.example.bad", "2.0.0");
  app.versions = [app.latestVersion];
  catalogue.setApps([app]);
  await store.api("POST", `/sources/${source.id}/sync`);

  await card(page, "Broken").getByRole("button", { name: /安装/ }).last().click();
  await expect(activity(page)).toHaveAttribute("data-install-status", "failed");
  await expect(activity(page)).toContainText("Broken 安装失败");
  await expect(activity(page)).toContainText("requested version is not available from this source");

  // Retry sends the same install again.
  const again = nextInstallBody(page);
  await activity(page).getByRole("button", { name: "重试" }).click();
  expect(await again).toMatchObject({ version: "1.0.0", mirrorId: "" });
  await expect(activity(page)).toHaveAttribute("data-install-status", "failed");

  await activity(page).getByRole("button", { name: "查看历史" }).click();
  await expect(page.getByTestId("history-row").filter({ hasText: "Broken" })).toHaveCount(2);
  await expect(page.getByTestId("history-row").first()).toContainText("失败");
});

test("while an install runs, the other install buttons wait", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setApps([catalogue.app({ name: "First" }), catalogue.app({ name: "Second" })]);
  await store.addSource();
  await keepSuccessOpen(store);
  // Hold the first install's answer until the second was asked for.
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/api/client/v1/install", async (route) => {
    await held;
    await route.continue();
  });
  await page.goto("/");

  await card(page, "First").getByRole("button", { name: /安装/ }).last().click();
  await expect(activity(page)).toHaveAttribute("data-install-status", "running");
  await expect(card(page, "Second").getByRole("button", { name: /安装/ }).last()).toBeDisabled();
  await openDetail(page, "Second");
  await expect(detail(page).getByRole("button", { name: "安装", exact: true })).toBeDisabled();
  release();
  await expect(activity(page)).toHaveAttribute("data-install-status", "success");
  await expect(activity(page)).toContainText("First 已安装");
});

for (const [name, answer, message] of [
  ["without a mode", {}, "服务的回答中没有安装模式"],
  ["with another mode", { mode: "queued", taskId: "t-1" }, "服务没有确认安装（模式：queued）"],
  [
    "whose platform task failed",
    { mode: "nimbro-go-sdk", taskId: "t-2", status: "INSTALL_ERR", detail: "disk full" },
    "平台的安装任务失败（INSTALL_ERR）：disk full",
  ],
] as const) {
  test(`a 200 answer ${name} is a failure`, async ({ page, store }) => {
    const { catalogue } = store;
    catalogue.setApps([catalogue.app({ name: "Odd" })]);
    await store.addSource();
    await page.route("**/api/client/v1/install", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) }),
    );
    await page.goto("/");
    await card(page, "Odd").getByRole("button", { name: /安装/ }).last().click();
    await expect(activity(page)).toHaveAttribute("data-install-status", "failed");
    await expect(activity(page)).toContainText(message);
    await expect(activity(page).getByRole("button", { name: "重试" })).toBeVisible();
  });
}

// The platform's gateway not ready: the service answers after its deadline with its own text.
const STALLED = {
  status: 502,
  json: {
    error: {
      code: "INSTALL_FAILED",
      message: "platform gateway unix:/tmp/store-e2e-x/pm.sock was not ready before the deadline",
    },
  },
};

for (const [lang, said] of [
  ["zh-CN", "无法连接到平台，请稍后再试。"],
  ["en-US", "The platform cannot be reached; try again later."],
] as const) {
  test.describe(`a stalled platform (${lang})`, () => {
    test.use({ locale: lang });

    test("is told in the page's language, the technical text after it", async ({ page, store }) => {
      const { catalogue } = store;
      catalogue.setApps([catalogue.app({ name: "Notes" })]);
      await store.addSource();
      await page.route("**/api/client/v1/install", (route) => route.fulfill(STALLED));
      await page.goto("/");
      await card(page, "Notes").getByRole("button").last().click();
      await expect(activity(page)).toHaveAttribute("data-install-status", "failed");
      const alert = activity(page).getByRole("alert");
      await expect(alert.locator("p").first()).toHaveText(said);
      await expect(alert.getByTestId("error-detail")).toContainText("was not ready before the deadline");
    });
  });
}

test("a version without a valid SHA-256 is not installable on its card, with the reason, in both languages", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  catalogue.setApps([
    catalogue.app({ name: "Unchecked", latestVersion: catalogue.version("com.example.unchecked", "1.0.0", { sha256: "" }) }),
    catalogue.app({ name: "Checked" }),
  ]);
  await store.addSource();
  const installs: string[] = [];
  page.on("request", (r) => r.url().endsWith("/api/client/v1/install") && installs.push(r.url()));
  await page.goto("/");
  for (const [lang, label, reason] of [
    ["zh", "不可安装", "没有有效的 SHA-256 校验和，服务不会安装它"],
    ["en", "Unavailable", "No valid SHA-256 checksum: the service will not install it"],
  ] as const) {
    if (lang === "en") await switchLanguage(page, "en");
    const unchecked = card(page, "Unchecked");
    await expect(unchecked.getByRole("button", { name: new RegExp(`^${label}`) })).toBeDisabled();
    await expect(unchecked.getByTestId("unavailable-reason")).toHaveText(reason);
    await expect(page.getByRole("article", { name: "Checked", exact: true }).getByTestId("unavailable-reason")).toHaveCount(0);
  }
  expect(installs).toEqual([]);
});

test("a version whose download URL is not http(s) has no enabled Install on its card, its detail page or its row", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  const older = catalogue.version("com.example.relay", "1.0.0");
  // A valid SHA-256, but a download the service will not hand to the platform.
  const ftp = catalogue.version("com.example.relay", "2.0.0", { downloadUrl: "ftp://files.example/relay-2.0.0.nmvapp" });
  catalogue.setApps([catalogue.app({ name: "Relay", packageId: "com.example.relay", latestVersion: ftp, versions: [ftp, older] })]);
  await store.addSource();

  // The service refuses it: the page must not offer it.
  const refused = await store.apiRaw("POST", "/install", { appId: await cachedAppId(store.api, "com.example.relay") });
  expect(refused.status).toBe(422);
  expect((refused.body as { error: { code: string } }).error.code).toBe("PACKAGE_NOT_VERIFIABLE");

  const installs: string[] = [];
  page.on("request", (r) => r.url().endsWith("/api/client/v1/install") && installs.push(r.url()));
  await page.goto("/");
  const relay = card(page, "Relay");
  await expect(relay.getByRole("button", { name: "不可安装 Relay" })).toBeDisabled();
  await expect(relay.getByTestId("unavailable-reason")).toHaveText("下载地址不是带主机名的 http 或 https 地址，服务不会安装它");

  await openDetail(page, "Relay");
  await expect(detail(page).locator("[data-readiness]")).toHaveAttribute("data-readiness", "blocked");
  await expect(detail(page).locator("[data-readiness]")).toContainText("带主机名的 http 或 https 下载地址");
  await expect(detail(page).getByRole("button", { name: "无法安装" })).toBeDisabled();
  const rows = detail(page).getByTestId("versions-table");
  await expect(rows.getByRole("button", { name: "安装 2.0.0" })).toBeDisabled();
  // The older version downloads over https: its row stays installable.
  await expect(rows.getByRole("button", { name: "安装 1.0.0" })).toBeEnabled();
  expect(installs).toEqual([]);
});
