import type { Page } from "@playwright/test";
import { DEVICE_USER, expect, recordScriptErrors, test } from "./fixtures";

// A source whose replies nest deeper than any page shows them, up to the relay's 1 MiB body: the
// comments show six levels of replies, the deeper ones on the sixth after the reply they answer,
// each telling whom it answers, beside the well-formed comments, and the page stays usable. The
// browser starts in Chinese.

test.use({ platformUser: DEVICE_USER });

const LEVELS = 6;
const RELAY_LIMIT = 1048576;

// The ids of the nested comment and its replies: level n has the id BASE + n.
const BASE = 1_000_000;

/** One comment whose replies nest `depth` levels, as JSON text; level n is by "U n". */
function nested(depth: number): string {
  const open = Array.from({ length: depth + 1 }, (_, i) => `{"id":${BASE + i},"username":"U ${i}","body":"Level ${i}","replies":[`);
  return open.join("") + "]}".repeat(depth + 1);
}

// The deepest nesting whose answer, with the well-formed comment beside it, the relay passes.
const deepest = Math.floor((RELAY_LIMIT - 1024) / `{"id":1099999,"username":"U 99999","body":"Level 99999","replies":[]}`.length);

const comments = (page: Page) => page.getByTestId("app-detail").getByRole("region", { name: "评论" });
const row = (page: Page, id: number) => comments(page).locator(`li[data-comment-id="${id}"]`);
// What a reply tells assistive technology of the one it answers, by "U n" (the name isolated or not).
const answering = (n: number) => new RegExp(`回复 \u2068?U ${n}\u2069?(?!\\d)`);
const scrollBox = (page: Page) => comments(page).getByRole("group", { name: "评论列表" });

test("replies nested up to the relay's 1 MiB show six levels deep beside the other comments", async ({ page, store }) => {
  test.slow();
  const { catalogue } = store;
  const app = catalogue.app({ name: "Deep" });
  catalogue.setApps([app]);
  const kept = catalogue.addComment(app.id, "A well-formed comment", { username: "Bea" });
  const path = `/api/v1/apps/${app.id}/comments`;
  await store.addSource();
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await page.getByRole("article", { name: "Deep" }).getByRole("button", { name: /Deep/ }).first().click();
  await expect(row(page, kept.id)).toContainText("A well-formed comment");

  for (const depth of [LEVELS + 1, 300, 600, 800, 5000, deepest]) {
    await test.step(`${depth} levels`, async () => {
      let sent = 0;
      catalogue.rewriteAnswersRaw("GET", path, (answer) => {
        const text = `{"comments":[${nested(depth)},${JSON.stringify((answer.comments as unknown[])[0])}]}`;
        sent = text.length;
        return text;
      });
      await comments(page).getByRole("button", { name: "刷新评论" }).click();
      // The list holds this answer (its nested comments and the well-formed one) before it is
      // scrolled: a scroll made before the answer lands is not what the rows are looked for in.
      await expect(scrollBox(page).locator(`li[aria-setsize="${depth + 2}"]`).first()).toBeAttached();
      expect(sent).toBeLessThanOrEqual(RELAY_LIMIT);
      await scrollBox(page).evaluate((box) => box.scrollTo(0, 0));
      await expect(row(page, BASE)).toContainText("Level 0");
      // Each level down to the sixth, then the deeper ones on it, each answering the one above.
      for (const level of [0, 1, LEVELS, LEVELS + 1]) {
        await expect(row(page, BASE + level)).toHaveAttribute("data-level", String(Math.min(level, LEVELS)));
        await expect(row(page, BASE + level)).toContainText(`Level ${level}`);
        if (level > 0) await expect(row(page, BASE + level)).toContainText(answering(level - 1));
      }
      // At the end of the list: the deepest reply on the sixth level, then the well-formed comment.
      await scrollBox(page).scrollIntoViewIfNeeded();
      await expect(async () => {
        await scrollBox(page).evaluate((box) => box.scrollTo(0, box.scrollHeight));
        await expect(row(page, kept.id)).toBeInViewport({ timeout: 1000 });
      }).toPass();
      await expect(row(page, BASE + depth)).toHaveAttribute("data-level", String(LEVELS));
      await expect(row(page, BASE + depth)).toContainText(`Level ${depth}`);
      await expect(row(page, BASE + depth)).toContainText(answering(depth - 1));
      await expect(row(page, kept.id)).toHaveAttribute("data-level", "0");
      await expect(comments(page).getByTestId("comments-unavailable")).toHaveCount(0);
    });
  }
  catalogue.rewriteAnswersRaw("GET", path, null);
  await comments(page).getByRole("button", { name: "刷新评论" }).click();
  await expect(comments(page).locator("li[data-comment-id]")).toHaveCount(1);

  // The page is still usable: a comment is posted and shows.
  await comments(page).getByLabel("评论", { exact: true }).fill("Posted after the deep ones");
  await comments(page).getByRole("button", { name: "发表评论" }).click();
  await expect(comments(page).locator("li").filter({ hasText: "Posted after the deep ones" })).toBeVisible();
  expect(errors).toEqual({ uncaught: [], logged: [] });
});
