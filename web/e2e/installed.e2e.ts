// The Installed view against the service: installed apps seeded through the API (installed from
// the stand-in catalogue at an older version, then the catalogue moved on and synced again).
import type { Page } from "@playwright/test";
import { expect, openView, snap, test, type CatalogueApp, type Store } from "./fixtures";

type Apps = { apps: Array<{ id: number; packageId: string }> };
type Installed = { apps: Array<{ appid: string; version?: string; autoUpdateEnabled: boolean }> };

/**
 * Installs every app at 1.0.0, then publishes the next catalogue (`later`) and syncs: the apps
 * that `later` carries in a newer version have updates, the ones it leaves out are local.
 */
async function seed(store: Store, first: CatalogueApp[], later: CatalogueApp[]) {
  const { catalogue } = store;
  catalogue.setApps(first);
  const source = await store.addSource({ name: "Home" });
  const { apps } = await store.api<Apps>("GET", "/apps?page=1&pageSize=100");
  for (const app of apps) await store.api("POST", "/install", { appId: app.id });
  catalogue.setApps(later);
  await store.api("POST", `/sources/${source.id}/sync`);
  return source;
}

/** The same app at another version, with the package file of that version. */
function at(store: Store, app: CatalogueApp, version: string, more: Partial<CatalogueApp> = {}) {
  const v = store.catalogue.version(app.packageId, version);
  return { ...app, latestVersion: v, versions: [v], ...more };
}

async function openInstalled(page: Page) {
  await page.goto("/");
  await openView(page, "installed");
  await expect(page.getByTestId("installed-row").first()).toBeVisible();
}

const group = (page: Page, id: string) => page.locator(`section[data-group="${id}"]`);

test.describe("installed view", () => {
  test.use({ locale: "en-US" });
  // Each test installs and syncs through the service before the page opens, and snap reloads
  // the page in both languages: more than the default budget on a busy machine.
  test.slow();

  test("lists installed apps in the three groups with their switches", async ({ page, store }) => {
    const { catalogue } = store;
    const notes = catalogue.app({ name: "Notes" });
    const photos = catalogue.app({ name: "Photos" });
    const gone = catalogue.app({ name: "Gone" });
    await seed(store, [notes, photos, gone], [at(store, notes, "1.2.0"), photos]);

    await openInstalled(page);
    await expect(group(page, "updates").getByTestId("installed-row")).toHaveCount(1);
    await expect(group(page, "updates")).toContainText("Notes");
    await expect(group(page, "updates")).toContainText("Update to 1.2.0");
    await expect(group(page, "managed").getByTestId("installed-row")).toHaveCount(1);
    await expect(group(page, "managed")).toContainText("Photos");
    await expect(group(page, "managed")).toContainText("Running");
    await expect(group(page, "local").getByTestId("installed-row")).toHaveCount(1);
    await expect(group(page, "local")).toContainText(gone.packageId);
    // A local app has no automatic-update switch; the matched ones have one each.
    await expect(page.getByRole("switch")).toHaveCount(2);

    await snap(page, "installed", { ready: openInstalled });
  });

  test("the automatic-update switch saves the app's policy", async ({ page, store }) => {
    const { catalogue } = store;
    const notes = catalogue.app({ name: "Notes" });
    await seed(store, [notes], [notes]);

    const saved = async () => {
      const { apps } = await store.api<Installed>("GET", "/installed");
      return apps.find((a) => a.appid === notes.packageId)?.autoUpdateEnabled;
    };
    // Without a policy of its own an app follows automatic updates.
    expect(await saved()).toBe(true);

    await openInstalled(page);
    const toggle = page.getByRole("switch", { name: "Automatic updates of Notes" });
    await expect(toggle).toBeChecked();
    await toggle.click({ force: true });
    await expect(toggle).not.toBeChecked();
    await expect(toggle).toBeEnabled();
    await expect.poll(saved).toBe(false);

    // The stored policy is what the view shows after a reload, and it can be switched back.
    await openInstalled(page);
    await expect(toggle).not.toBeChecked();
    await toggle.click({ force: true });
    await expect.poll(saved).toBe(true);
    await expect(toggle).toBeChecked();

    // A save that fails puts the switch back and says so.
    await page.route("**/api/client/v1/installed-apps/*/update-policy", (route) =>
      route.fulfill({
        status: 500,
        contentType: "application/json",
        body: JSON.stringify({
          error: {
            code: "UPDATE_POLICY_SAVE_FAILED",
            message: "Could not save automatic update policy",
          },
        }),
      }),
    );
    await toggle.click({ force: true });
    const notice = page.getByRole("alert").filter({ hasText: "Could not save automatic update" });
    await expect(notice).toBeVisible();
    await expect(toggle).toBeChecked();
    expect(await saved()).toBe(true);
  });

  test("update all: confirm, a protected app skipped, the result", async ({ page, store }) => {
    const { catalogue } = store;
    const notes = catalogue.app({ name: "Notes" });
    const music = catalogue.app({ name: "Music" });
    const vault = catalogue.app({ name: "Vault", installProtected: true });
    await seed(store, [notes, music, vault], [
      at(store, notes, "2.0.0"),
      at(store, music, "1.1.0"),
      at(store, vault, "3.0.0"),
    ]);

    await openInstalled(page);
    await expect(group(page, "updates").getByTestId("installed-row")).toHaveCount(3);
    const updateAll = page.getByRole("button", { name: "Update all (2)" });

    // Cancelling the confirm dialog starts nothing.
    await updateAll.click();
    const confirm = page.getByRole("dialog", { name: "Update apps" });
    await expect(confirm.getByTestId("confirm-updates")).toContainText("Notes 1.0.0 → 2.0.0");
    await expect(confirm.getByTestId("confirm-updates")).toContainText("Music 1.0.0 → 1.1.0");
    await expect(confirm.getByTestId("confirm-skipped")).toContainText("password-protected");
    await expect(confirm).toContainText("Vault (1.0.0 → 3.0.0)");
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await expect(confirm).toBeHidden();
    await expect(page.getByTestId("run-summary")).toBeHidden();

    await updateAll.click();
    // After the run the catalogue is loaded again, though the Installed view does not show it.
    const catalogueLoad = page.waitForRequest((r) => r.url().includes("/api/client/v1/apps?"));
    await confirm.getByRole("button", { name: "Start update" }).click();
    const progress = page.getByRole("dialog", { name: "Update progress" });
    await expect(progress.getByTestId("run-outcome")).toHaveAttribute("data-status", "success");
    await expect(progress.getByTestId("run-position")).toHaveText("2/2");
    await expect(progress.getByTestId("run-counts")).toContainText("2 succeeded");
    await expect(progress.getByTestId("run-manual")).toContainText("1 app needs a manual install");
    await progress.getByRole("button", { name: "Close" }).last().click();
    await catalogueLoad;

    // The summary stays; the list was read again: the two updated apps are now managed.
    await expect(page.getByTestId("run-summary")).toContainText("Updates finished");
    await expect(group(page, "updates").getByTestId("installed-row")).toHaveCount(1);
    await expect(group(page, "updates")).toContainText("Vault");
    const versions = async () => {
      const { apps } = await store.api<Installed>("GET", "/installed");
      return Object.fromEntries(apps.map((a) => [a.appid, a.version]));
    };
    await expect.poll(versions).toEqual({
      [notes.packageId]: "2.0.0",
      [music.packageId]: "1.1.0",
      [vault.packageId]: "1.0.0",
    });
  });
});

test.describe("installed view, failures", () => {
  test.use({ locale: "en-US" });
  // Each test installs and syncs through the service before the page opens, and snap reloads
  // the page in both languages: more than the default budget on a busy machine.
  test.slow();

  test("a failed update start shows a failed result with its message", async ({ page, store }) => {
    const { catalogue } = store;
    const notes = catalogue.app({ name: "Notes" });
    await seed(store, [notes], [at(store, notes, "2.0.0")]);
    await page.route("**/api/client/v1/updates/run", (route) =>
      route.request().method() === "POST"
        ? route.fulfill({
            status: 400,
            contentType: "application/json",
            body: JSON.stringify({
              error: {
                code: "INVALID_UPDATE_CANDIDATE",
                message: "Update candidate is incomplete",
              },
            }),
          })
        : route.fallback(),
    );

    await openInstalled(page);
    await page.getByRole("button", { name: "Update all (1)" }).click();
    const confirm = page.getByRole("dialog", { name: "Update apps" });
    await confirm.getByRole("button", { name: "Start update" }).click();
    const progress = page.getByRole("dialog", { name: "Update progress" });
    const outcome = progress.getByTestId("run-outcome");
    await expect(outcome).toHaveAttribute("data-status", "failed");
    await expect(outcome).toContainText("The update failed");
    await expect(outcome).toContainText("Update candidate is incomplete");
    // Nothing was updated, and Update all is offered again.
    await expect(page.getByRole("button", { name: "Update all (1)" })).toBeEnabled();
  });
});
