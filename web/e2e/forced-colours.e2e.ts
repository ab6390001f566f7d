// Forced colours (the high-contrast modes of the desktop systems), in the light and the dark of
// them: the browser replaces the page's colours with the system's few, and every control must still
// show its state. A switch is judged by its pixels; a current or selected item by what the browser
// draws of it (its colours, its borders and its outline), against the items beside it.
import type { Locator, Page } from "@playwright/test";
import { DEVICE_USER, expect, settled, test, type Store } from "./fixtures";
import { colourCount } from "./support/png";

/**
 * What the browser draws of an element's own box once its transitions have ended: the background
 * that shows, colours, edges.
 */
async function look(el: Locator) {
  await settled(el);
  return el.evaluate((node) => {
    const style = getComputedStyle(node);
    // A transparent background shows the nearest one behind it.
    let background = "";
    for (let at: Element | null = node; at && !background; at = at.parentElement) {
      const c = getComputedStyle(at).backgroundColor;
      if (c !== "transparent" && !/^rgba\(.*,\s*0\)$/.test(c)) background = c;
    }
    const edge = (name: string) => {
      const width = style.getPropertyValue(`${name}-width`);
      const kind = style.getPropertyValue(`${name}-style`);
      if (kind === "none" || width === "0px") return "none";
      return `${width} ${kind} ${style.getPropertyValue(`${name}-color`)}`;
    };
    return {
      background,
      color: style.color,
      borders: ["top", "right", "bottom", "left"].map((side) => edge(`border-${side}`)),
      outline: edge("outline"),
    };
  });
}

/** Takes the pointer and the focus off the page's controls, which mark them too. */
async function leave(page: Page) {
  await page.mouse.move(0, 0);
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

/** The current item, neither focused nor under the pointer, looks unlike each of the others. */
async function expectToStandOut(current: Locator, others: Locator) {
  await leave(current.page());
  const mark = await look(current);
  const count = await others.count();
  expect(count).toBeGreaterThan(0);
  for (let i = 0; i < count; i++) {
    expect(await look(others.nth(i)), `beside ${await current.textContent()}`).not.toEqual(mark);
  }
}

/** A screenshot of the element's box, neither focused nor under the pointer, transitions ended. */
async function pixels(page: Page, el: Locator): Promise<Buffer> {
  await leave(page);
  await settled(el);
  return el.screenshot({ animations: "disabled" });
}

/** The control's box in each state is drawn (not one flat colour), and the states all differ. */
function expectDrawnAndDistinct(states: Record<string, Buffer>) {
  for (const [state, png] of Object.entries(states)) {
    expect(colourCount(png), `${state} is drawn`).toBeGreaterThan(1);
  }
  const names = Object.keys(states);
  for (const [i, a] of names.entries()) {
    for (const b of names.slice(i + 1)) expect(states[a].equals(states[b]), `${a} and ${b} differ`).toBe(false);
  }
}

const track = (page: Page, testId: string) => page.getByTestId(testId).locator("xpath=following-sibling::*[1]");

const openSettings = async (page: Page) => {
  await page.locator('nav [data-view="settings"]').click();
  await expect(page.getByTestId("save-bar")).toHaveAttribute("aria-busy", "false");
};

/** A source with one installed app (its automatic-update switch shows in Installed). */
async function installedApp(store: Store) {
  const { catalogue } = store;
  const notes = catalogue.app({ name: "Notes" });
  catalogue.setApps([notes]);
  await store.addSource({ name: "Home" });
  const { apps } = await store.api<{ apps: { id: number }[] }>("GET", "/apps?pageSize=100");
  await store.api("POST", "/install", { appId: apps[0].id });
}

for (const colorScheme of ["light", "dark"] as const) {
  test.describe(`in forced colours, ${colorScheme}`, () => {
    test.use({ forcedColors: "active", colorScheme, platformUser: DEVICE_USER });

    test("each switch draws its on and off states, and its disabled one", async ({ page, store }) => {
      await installedApp(store);
      await page.goto("/");
      await openSettings(page);

      // The sync tab's three switches, off, then on; switching automatic updates on holds
      // automatic sync on and disables it.
      const ids = ["auto-sync", "sync-on-startup", "auto-update"];
      const off = [];
      for (const id of ids) {
        await expect(page.getByTestId(id)).not.toBeChecked();
        off.push(await pixels(page, track(page, id)));
      }
      const on = [];
      for (const id of ids) {
        await page.getByTestId(id).check({ force: true });
        await expect(page.getByTestId(id)).toBeChecked();
        on.push(await pixels(page, track(page, id)));
      }
      await expect(page.getByTestId("auto-sync")).toBeDisabled();
      const heldOn = await pixels(page, track(page, "auto-sync"));
      for (const [i, id] of ids.entries()) expectDrawnAndDistinct({ [`${id} off`]: off[i], [`${id} on`]: on[i] });
      expectDrawnAndDistinct({ "auto-sync on": on[0], "auto-sync on and disabled": heldOn });

      // An installed app's automatic updates, on by default, then off once saved.
      await page.locator('nav [data-view="installed"]').click();
      const toggle = page.getByRole("switch", { name: "Notes" });
      await expect(toggle).toBeChecked();
      await expect(toggle).toBeEnabled();
      const appOn = await pixels(page, toggle.locator("xpath=following-sibling::*[1]"));
      await toggle.click({ force: true });
      await expect(toggle).not.toBeChecked();
      await expect(toggle).toBeEnabled();
      const appOff = await pixels(page, toggle.locator("xpath=following-sibling::*[1]"));
      expectDrawnAndDistinct({ "automatic updates of Notes on": appOn, "automatic updates of Notes off": appOff });
    });

    test("the current view, the selected tab and a disabled button stand out", async ({ page }) => {
      await page.goto("/");
      const nav = page.getByRole("navigation").first();
      for (const view of ["sources", "settings"]) {
        const item = nav.locator(`[data-view="${view}"]`);
        await item.click();
        await expect(item).toHaveAttribute("aria-current", "page");
        await expectToStandOut(item, nav.locator(`[data-view]:not([data-view="${view}"])`));
      }

      await openSettings(page);
      for (const tab of ["同步", "身份"]) {
        await page.getByRole("tab", { name: tab }).click();
        await expect(page.getByRole("tab", { name: tab })).toHaveAttribute("aria-selected", "true");
        await expectToStandOut(page.getByRole("tab", { selected: true }), page.getByRole("tab", { selected: false }));
      }

      // Save, disabled before a change, against itself once a change enables it.
      const save = page.getByTestId("save-settings");
      await expect(save).toBeDisabled();
      await leave(page);
      const disabled = await look(save);
      await page.getByTestId("client-title").fill("Home store");
      await expect(save).toBeEnabled();
      await leave(page);
      expect(await look(save)).not.toEqual(disabled);
    });

    test("the selected conversation, the current page and the chosen mirror stand out", async ({ page, store }) => {
      const { catalogue } = store;
      catalogue.setChatEnabled(true);
      // A package on the code-hosting service offers the source's mirrors; 30 apps take two pages.
      const hosted = catalogue.app({ name: "Hosted", packageId: "com.example.hosted" });
      const v = catalogue.version(hosted.packageId, "1.0.0");
      hosted.latestVersion = { ...v, downloadUrl: "https://github.com/example/hosted/releases/download/v1/h.nmvapp" };
      hosted.versions = [hosted.latestVersion];
      const more = Array.from({ length: 29 }, (_, i) => catalogue.app({ name: `Other ${i}` }));
      catalogue.setApps([hosted, ...more]);
      catalogue.setMirrors([{ kind: "download", name: "Mirror One", url: `${catalogue.origin}/mirror-one` }]);
      catalogue.addConversation({ peer: { displayName: "Billing desk", avatarUrl: "" }, topic: "Billing" });
      catalogue.addConversation({ peer: { displayName: "Notes team", avatarUrl: "" } });
      await store.addSource({ name: "Home" });
      await page.goto("/");

      const pages = page.getByRole("main").locator(".mantine-Pagination-control:not(:disabled)");
      await expect(pages.filter({ hasText: /^2$/ })).toBeVisible();
      await expectToStandOut(pages.filter({ hasText: /^1$/ }), pages.filter({ hasNotText: /^1$/ }));

      // The options dialog of an install: the direct download is chosen, the mirror is not.
      await page.getByRole("article", { name: "Hosted" }).getByRole("button", { name: /安装/ }).click();
      const direct = page.getByRole("dialog").getByRole("radio", { checked: true });
      const mirror = page.getByRole("dialog").getByRole("radio", { name: "Mirror One" });
      await expect(direct).toBeChecked();
      expectDrawnAndDistinct({ chosen: await pixels(page, direct), "not chosen": await pixels(page, mirror) });
      await page.getByRole("dialog").getByRole("button", { name: "取消" }).click();
      await expect(page.getByRole("dialog")).toHaveCount(0);

      await page.locator('nav [data-view="messages"]').click();
      const rows = page.getByTestId("conversation");
      await expect(rows).toHaveCount(2);
      await rows.first().click();
      await expect(rows.first()).toHaveAttribute("aria-current", "true");
      await expectToStandOut(rows.first().locator(".mantine-Paper-root"), rows.nth(1).locator(".mantine-Paper-root"));
    });
  });
}
