import type { Page } from "@playwright/test";

/**
 * The texts of the notifications the page shows from its next load on, also of one that closes by
 * itself (after a few seconds of the page's time) before a check could see it on a busy machine.
 */
export async function recordNotifications(page: Page): Promise<() => Promise<string[]>> {
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { shownNotifications: string[] }).shownNotifications = seen;
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".mantine-Notification-root")) {
        const text = el.textContent ?? "";
        if (!seen.includes(text)) seen.push(text);
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { shownNotifications: string[] }).shownNotifications);
}
