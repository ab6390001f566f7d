import type { Locator, Page } from "@playwright/test";

/**
 * Waits until no CSS transition or animation runs on the part read: the elements of `where` (a
 * locator), what they hold and what holds them, or the whole page. A read of colours, sizes or
 * positions (axe-core's contrast, computed styles, boxes, screenshots) then sees a state the page
 * rests in, not a frame of a fade or of a button between two states. Animations without an end (a
 * loader's spin) never settle and are not waited for.
 */
export async function settled(where: Page | Locator): Promise<void> {
  if ("evaluateAll" in where) await where.evaluateAll(untilSettled);
  else await where.evaluate(untilSettled, null);
}

// Runs in the page. Each round first lets two frames pass: Mantine starts a transition from an
// animation frame after the element shows (hidden state, then the shown state a frame later), and
// a transition that a frame callback starts runs by the next one.
async function untilSettled(roots: Element[] | null): Promise<void> {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const concerns = (animation: Animation) => {
    const target = (animation.effect as KeyframeEffect | null)?.target;
    if (!target) return false;
    return roots === null || roots.some((root) => root.contains(target) || target.contains(root));
  };
  for (;;) {
    await frame();
    await frame();
    const running = document
      .getAnimations()
      .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity && concerns(a));
    if (running.length === 0) return;
    // A cancelled one (its element gone, its state changed again) rejects: the next round looks again.
    await Promise.allSettled(running.map((a) => a.finished));
  }
}
