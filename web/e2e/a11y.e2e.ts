// Keyboard and screen readers: axe-core finds nothing serious or critical on any view or dialog
// in either colour scheme, and a dialog opened from the keyboard takes the focus and gives it back
// to the control that opened it when Escape closes it.
import type { Locator, Page } from "@playwright/test";
import { expect, expectNoA11yViolationsInBothSchemes as expectAccessible, openView, test, type Store, type ViewName } from "./fixtures";

// A platform user with a display name: the account button shows its initials and the name.
test.use({ platformUser: { id: "alice", name: "Alice Example", deviceId: "device-1" } });

// A source with chat: an installed app with an update whose size is not told (a caution on its
// detail page), a password-protected app, a conversation with an unread message, and an install's
// history row.
async function seed(store: Store) {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  const notes = catalogue.app({ name: "Notes", packageId: "com.example.notes" });
  const vault = catalogue.app({ name: "Vault", installProtected: true });
  catalogue.setApps([notes, vault]);
  const source = await store.addSource({ name: "Home" });
  const { apps } = await store.api<{ apps: { id: number; packageId: string }[] }>("GET", "/apps?pageSize=100");
  await store.api("POST", "/install", { appId: apps.find((a) => a.packageId === notes.packageId)!.id });
  catalogue.setApps([{ ...notes, latestVersion: catalogue.version(notes.packageId, "1.1.0", { size: undefined }), versions: undefined }, vault]);
  await store.api("POST", `/sources/${source.id}/sync`);
  const conversation = catalogue.addConversation({ peer: { displayName: "Notes team", avatarUrl: "" }, appName: "Notes" });
  catalogue.pushChat(conversation.id, "Hello from the publisher");
  // An install's activity stays until it is closed.
  await store.changeSettings({ installSuccessDismissSeconds: 0 });
  return source;
}

const dialog = (page: Page) => page.getByRole("dialog");
// A dialog's scan covers the dialog; the page behind it is scanned with the views.
const DIALOG = '[role="dialog"]';

/** Focuses the control and presses Enter; the dialog opens and takes the focus. */
async function openByKeyboard(page: Page, opener: Locator, opened: Locator = dialog(page)) {
  await opener.focus();
  await page.keyboard.press("Enter");
  await expect(opened).toBeVisible();
  await expect.poll(() => opened.evaluate((el) => el.contains(document.activeElement))).toBe(true);
}

/** Escape closes the dialog, and the focus is back on the control that opened it. */
async function escapeTo(page: Page, opener: Locator) {
  await page.keyboard.press("Escape");
  await expect(dialog(page)).toHaveCount(0);
  await expect(opener).toBeFocused();
}

test("every view has no serious or critical finding in either colour scheme", async ({ page, store }) => {
  await seed(store);
  await page.goto("/");
  const main = page.getByRole("main");
  await expect(page.getByRole("article", { name: "Notes" })).toBeVisible();
  await expectAccessible(page);

  await page.getByRole("article", { name: "Notes" }).getByRole("button", { name: /Notes/ }).first().click();
  await expect(page.getByTestId("app-detail").getByRole("heading", { level: 2, name: "Notes" })).toBeVisible();
  await expect(page.locator('[data-readiness="caution"]')).toBeVisible();
  await expectAccessible(page);

  // A day later (the page's clock only): the source's last sync is stale.
  await page.clock.setFixedTime(Date.now() + 25 * 60 * 60 * 1000);

  const views: [ViewName, Locator][] = [
    ["installed", page.getByTestId("installed-row").first()],
    // The list with its unread count.
    ["messages", page.getByTestId("unread")],
    ["sources", page.getByTestId("source-health").and(page.locator('[data-health="stale"]'))],
    ["history", page.getByTestId("history-row").first()],
    ["settings", page.getByTestId("save-bar")],
  ];
  for (const [view, shown] of views) {
    await openView(page, view);
    await expect(shown).toBeVisible();
    await expect(main.locator('[data-loading="true"]')).toHaveCount(0);
    await expectAccessible(page);
  }

  await openView(page, "messages");
  await page.getByTestId("conversation").first().click();
  await expect(page.getByTestId("message")).toHaveText([/Hello from the publisher/]);
  await expectAccessible(page);
});

test("every dialog has no serious or critical finding and gives the focus back to its opener", async ({ page, store }) => {
  test.slow();
  const source = await seed(store);
  await page.goto("/");

  // The install options of a protected app, then its activity in their place.
  const install = page.getByRole("article", { name: "Vault" }).getByRole("button", { name: /安装/ });
  await openByKeyboard(page, install);
  await expectAccessible(page, DIALOG);
  await dialog(page).getByLabel("安装密码").fill("open sesame");
  await dialog(page).getByRole("button", { name: "开始安装" }).click();
  await expect(dialog(page).getByTestId("install-activity")).toHaveAttribute("data-install-status", "success");
  await expectAccessible(page, DIALOG);
  await escapeTo(page, install);

  // The account menu.
  const account = page.getByTestId("account-menu");
  await openByKeyboard(page, account, page.getByRole("menu"));
  await expectAccessible(page, '[role="menu"]');
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
  await expect(account).toBeFocused();

  // The Sources view's dialogs.
  await openView(page, "sources");
  const row = page.getByTestId("source-row");
  for (const opener of [page.getByTestId("sources-add"), row.getByTestId("source-edit"), row.getByTestId("source-delete")]) {
    await openByKeyboard(page, opener);
    await expectAccessible(page, DIALOG);
    await escapeTo(page, opener);
  }

  // Update all: its confirmation, then its progress while the run goes (the start is held until
  // the dialog has been seen), opened again from the view.
  await openView(page, "installed");
  const updateAll = page.getByRole("button", { name: "全部更新（1）" });
  await openByKeyboard(page, updateAll);
  await expectAccessible(page, DIALOG);
  await escapeTo(page, updateAll);
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/api/client/v1/updates/run", async (route) => {
    if (route.request().method() !== "POST") return route.fallback();
    await held;
    await route.continue();
  });
  await openByKeyboard(page, updateAll);
  await dialog(page).getByRole("button", { name: "开始更新" }).click();
  await expect(dialog(page).getByTestId("update-progress")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(dialog(page)).toHaveCount(0);
  const showProgress = page.getByRole("button", { name: "查看进度" });
  await openByKeyboard(page, showProgress);
  await expectAccessible(page, DIALOG);
  await escapeTo(page, showProgress);
  release();
  await expect(page.getByTestId("run-summary").getByTestId("run-outcome")).toHaveAttribute("data-status", "success");
  await expectAccessible(page);

  // Clear conversation.
  await openView(page, "messages");
  await page.getByTestId("conversation").first().click();
  const clear = page.getByRole("button", { name: "清空会话" });
  await openByKeyboard(page, clear);
  await expectAccessible(page, DIALOG);
  await escapeTo(page, clear);

  // The dialogs the page opens by itself: the minimum client version, then the ads question.
  const { catalogue } = store;
  catalogue.setClientPolicy({ minVersion: "0.2", message: "Please update." });
  catalogue.setAds([{ id: 1, enabled: true, title: "An ad", body: "Buy", imageUrl: `${catalogue.origin}/ad.png` }]);
  await store.api("POST", `/sources/${source.id}/sync`);
  await page.reload();
  await expect(page.getByTestId("min-version-dialog")).toBeVisible();
  await expectAccessible(page, DIALOG);
  await page.getByTestId("min-version-close").click();
  await expect(page.getByTestId("ads-dialog")).toBeVisible();
  await expectAccessible(page, DIALOG);
});
