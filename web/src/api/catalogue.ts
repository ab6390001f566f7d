// The catalogue: every cached app of the user's sources, fetched whole in pages of 100 and kept
// in the page; the Install view filters, sorts and pages it in the browser.
//
// A load is started by the shell (useCatalogueLoader) whenever the catalogue is stale or not
// loaded and no load runs. The first load shows its first page as soon as it arrives, and the
// growing list after pages 4, 16, 64 and so on (showsAfterPage) unless the next page has arrived
// with it; a later load keeps the catalogue on screen until its last page has arrived and then
// replaces it whole.
import { type QueryFunctionContext, queryOptions } from "@tanstack/react-query";
import { isLastPage, pageApps } from "./cataloguePages";
import { catalogueReader } from "./cataloguePageReader";
import type { AppsPage, SourceAppDTO } from "./types";

export const catalogueKeys = {
  list: ["catalogue"] as const,
};

export interface CatalogueData {
  apps: SourceAppDTO[];
  /** Every page has arrived. */
  complete: boolean;
  /** The stale mark that was current when this load started. */
  mark: number;
}

/**
 * Fetches the whole catalogue, 100 apps a request, until a page has no pagination, the page
 * number reaches totalPages, or a page brings no app. `onPage` sees the list after each page.
 */
export async function fetchCatalogue(
  get: (page: number) => Promise<AppsPage>,
  onPage: (appsSoFar: SourceAppDTO[]) => void = () => undefined,
): Promise<SourceAppDTO[]> {
  let all: SourceAppDTO[] = [];
  for (let page = 1; ; page++) {
    const answer = await get(page);
    all = all.concat(pageApps(answer));
    if (isLastPage(page, answer)) return all;
    onPage(all);
  }
}

/** The delay before the next try of a failed catalogue load: it grows, up to 30 s. */
export function catalogueRetryDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 30000);
}

// ---- the stale mark ----
// Marking the catalogue stale counts up; a load remembers the count it started at, so that a mark
// made while a load runs is followed by another load.

let mark = 0;
let eagerMark = -1;
const listeners = new Set<() => void>();

/** Marks the catalogue stale; with `eager` it is loaded at once whatever the view. */
export function markCatalogueStale({ eager = false }: { eager?: boolean } = {}): void {
  mark += 1;
  if (eager) eagerMark = mark;
  listeners.forEach((l) => l());
}

/** The stale marks as the shell's loader reads them: the latest mark, and the latest eager one. */
export const staleMarks = {
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  current: () => mark,
  eager: () => eagerMark,
};

/**
 * Whether a first load shows the list after this many pages: after the first page at once, then
 * after pages 4, 16, 64 and so on. Each showing works over the whole list so far; growing fourfold
 * keeps that work to about a third of one pass over the catalogue, and leaves the page free for
 * the pages that arrive meanwhile.
 */
export function showsAfterPage(pages: number): boolean {
  // A power of four: one bit set, at an even place.
  return (pages & (pages - 1)) === 0 && (pages & 0xaaaaaaaa) === 0;
}

// ---- the first screen ----
// A first load takes its pages after the first only once the page has drawn its first screen:
// taking a page costs the page's thread some milliseconds, and a first render over more pages
// costs more. The worker fetches them meanwhile.

let firstScreenDrawn: () => void = () => undefined;
const firstScreen = new Promise<void>((resolve) => (firstScreenDrawn = resolve));

/** Tells the catalogue load that the page has drawn its first screen (called once it has). */
export function markFirstScreenDrawn(): void {
  firstScreenDrawn();
}

async function loadCatalogue({ client, queryKey, signal }: QueryFunctionContext): Promise<CatalogueData> {
  const startMark = mark;
  const progressive = client.getQueryData(queryKey) === undefined;
  let pages = 0;
  const read = catalogueReader(signal, progressive ? firstScreen : undefined);
  const apps = await fetchCatalogue(read, (sofar) => {
    pages += 1;
    // Not when the next page is here already: the list is shown again with it at once.
    if (progressive && !signal.aborted && showsAfterPage(pages) && !read.arrived(pages + 1)) {
      client.setQueryData<CatalogueData>(queryKey, { apps: sofar, complete: false, mark: startMark });
    }
  });
  return { apps, complete: true, mark: startMark };
}

export const catalogueQuery = queryOptions({
  queryKey: catalogueKeys.list,
  queryFn: loadCatalogue,
  retry: true,
  retryDelay: catalogueRetryDelay,
  staleTime: Infinity,
  gcTime: Infinity,
  // Thousands of apps: comparing each answer deeply with the last one costs more than it saves.
  structuralSharing: false,
});
