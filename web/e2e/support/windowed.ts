import type { Locator } from "@playwright/test";

// Windowed lists (the comments, the thread, the conversations) measure their rows as they render
// and may move their scroll position for them, over several frames. A check of where such a list
// stands reads it once it rests.

/**
 * Waits until the scroll box `box` rests: its scroll position, its height and the place and size
 * of each row it renders have stayed the same for ten frames in a row and at least half a second
 * (the list counts itself as scrolling for a while after the last scroll event, and measures
 * what it skipped then).
 */
export async function listAtRest(box: Locator): Promise<void> {
  await box.evaluate(async (el) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const state = () =>
      JSON.stringify([
        el.scrollTop,
        el.scrollHeight,
        [...el.querySelectorAll<HTMLElement>("[data-index]")].map((row) => [
          row.dataset.index,
          row.style.transform,
          row.getBoundingClientRect().height,
        ]),
      ]);
    let last = state();
    let since = performance.now();
    let frames = 0;
    while (frames < 10 || performance.now() - since < 500) {
      await frame();
      const now = state();
      if (now === last) frames++;
      else [last, since, frames] = [now, performance.now(), 0];
    }
  });
}

/** The distance of the row's top from its scroll box's top, in pixels (negative above the view). */
export async function topInBox(row: Locator, box: Locator): Promise<number> {
  // Read as the list rests: a row it does not render is not waited for.
  if ((await row.count()) === 0) throw new Error(`${row} is not rendered`);
  const [r, b] = await Promise.all([row.boundingBox(), box.boundingBox()]);
  if (!r || !b) throw new Error("the row or its box is not shown");
  return r.y - b.y;
}
