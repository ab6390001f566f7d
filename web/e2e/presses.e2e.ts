// One press, one call: a double click on a button that starts a call sends it once, even before
// the button is drawn busy.
import type { Locator, Page } from "@playwright/test";
import { DEVICE_USER, expect, openView, test } from "./fixtures";

test.use({ platformUser: DEVICE_USER });

/** Counts the page's requests of a method to paths matching `path` from now on. */
function countRequests(page: Page, method: string, path: RegExp): () => number {
  let n = 0;
  page.on("request", (r) => {
    if (r.method() === method && path.test(new URL(r.url()).pathname)) n++;
  });
  return () => n;
}

/** Double-clicks the button and, once its load has been answered, expects one request of it. */
async function expectOneLoad(page: Page, button: Locator, method: string, path: RegExp) {
  await expect(button).toBeEnabled();
  const sent = countRequests(page, method, path);
  const answered = page.waitForResponse((r) => r.request().method() === method && path.test(new URL(r.url()).pathname));
  await button.dblclick();
  await answered;
  await expect(button).toBeEnabled();
  // The second press's request would have gone out with the first, before its answer.
  expect(sent(), `requests of ${await button.getAttribute("aria-label") ?? await button.textContent()}`).toBe(1);
}

test("a double click on a Refresh button sends one load, in every view that has one", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  const talk = catalogue.app({ name: "Talk" });
  catalogue.setApps([talk]);
  catalogue.addComment(talk.id, "A comment of someone else");
  const conversation = catalogue.addConversation({ peer: { displayName: "Talk team", avatarUrl: "" }, appName: "Talk" });
  catalogue.pushChat(conversation.id, "Hello");
  await store.addSource({ name: "Home" });
  await page.goto("/");

  await page.getByRole("article", { name: "Talk" }).getByRole("button", { name: /Talk/ }).first().click();
  const detail = page.getByTestId("app-detail");
  await expect(detail.getByText("A comment of someone else")).toBeVisible();
  await expectOneLoad(page, detail.getByRole("button", { name: "刷新评论" }), "GET", /\/comments$/);
  await expectOneLoad(page, detail.getByRole("button", { name: "刷新已安装列表" }), "GET", /\/installed$/);

  const opening = page.waitForResponse((r) => r.url().endsWith("/api/client/v1/installed"));
  await openView(page, "installed");
  await opening;
  await expectOneLoad(page, page.getByRole("main").getByRole("button", { name: "刷新" }), "GET", /\/installed$/);

  await openView(page, "messages");
  await page.getByTestId("conversation").first().click();
  await expect(page.getByTestId("message")).toHaveText([/Hello/]);
  await expectOneLoad(page, page.getByRole("main").getByRole("button", { name: "刷新" }), "GET", /\/chat\/conversations$/);
});
