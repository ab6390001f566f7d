// What the whole page shares, below the views and features that read it: the views, the main
// area, the shell's state for every view (ShellContext.ts provides it) and the notices (notify.ts).
import type { Notify } from "./notify";

export const VIEWS = ["install", "installed", "messages", "sources", "history", "settings"] as const;
export type ViewKey = (typeof VIEWS)[number];

/** The element of the main area, which scrolls on its own. */
export const MAIN_ID = "store-main";

/** The views that show the catalogue, and so have it loaded while they are open. */
export const CATALOGUE_VIEWS: readonly ViewKey[] = ["install", "sources", "history"];

/** An app as the page names it across catalogue loads: its id changes with each save, these do not. */
export interface OpenedApp {
  sourceId: number;
  packageId: string;
}

/** What the shell holds for every view: the page's own state, none of the service's data. */
export interface Shell {
  view: ViewKey;
  navigate(view: ViewKey): void;
  /** The cached app shown on the detail page, until it is closed. */
  openedApp: OpenedApp | undefined;
  openApp(app: OpenedApp): void;
  closeApp(): void;
  /** The view shows again because the app opened from it was closed, not because it was chosen. */
  returnedFromApp: boolean;
  notify: Notify;
}
