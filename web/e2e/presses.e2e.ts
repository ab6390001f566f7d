// One press, one call: a double click on a button that starts a call sends it once, even before
// the button is drawn busy.
import type { Locator, Page, Request, Response } from "@playwright/test";
import { DEVICE_USER, expect, openView, test } from "./fixtures";

test.use({ platformUser: DEVICE_USER });

/**
 * Double-clicks the button and expects one request of its load among those that the page started
 * from the press until the first of them was answered: the second press's request would have gone
 * out with the first, before its answer. One that starts later is no part of the press: on a busy
 * machine the second click can come after the load has ended and the button is idle again, and
 * the page rightly takes it as a press of its own.
 */
async function expectOneLoad(page: Page, button: Locator, method: string, path: RegExp) {
  await expect(button).toBeEnabled();
  const ofLoad = (r: Request) => r.method() === method && path.test(new URL(r.url()).pathname);
  // The page's requests and answers come in the order the browser reports them.
  const sent = new Set<Request>();
  let open = true;
  let answered!: () => void;
  const answer = new Promise<void>((resolve) => (answered = resolve));
  const onRequest = (r: Request) => {
    if (open && ofLoad(r)) sent.add(r);
  };
  const onResponse = (r: Response) => {
    if (open && sent.has(r.request())) {
      open = false;
      answered();
    }
  };
  page.on("request", onRequest);
  page.on("response", onResponse);
  try {
    await button.dblclick();
    await answer;
  } finally {
    page.off("request", onRequest);
    page.off("response", onResponse);
  }
  await expect(button).toBeEnabled();
  expect(sent.size, `requests of ${await button.getAttribute("aria-label") ?? await button.textContent()}`).toBe(1);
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
