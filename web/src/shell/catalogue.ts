import { api } from "../api/client";
import type { AppsPage, SourceAppDTO } from "../api/types";

export const CATALOGUE_PAGE_SIZE = 100;

/**
 * Fetches the whole catalogue, 100 apps a request, until a page has no pagination, the page
 * number reaches totalPages, or a page brings no app.
 */
export async function fetchCatalogue(
  get: (page: number) => Promise<AppsPage> = (page) =>
    api.get<AppsPage>("/apps", { page, pageSize: CATALOGUE_PAGE_SIZE }),
): Promise<SourceAppDTO[]> {
  const all: SourceAppDTO[] = [];
  for (let page = 1; ; page++) {
    const answer = await get(page);
    const apps = Array.isArray(answer.apps) ? answer.apps : [];
    all.push(...apps);
    if (!answer.pagination || page >= answer.pagination.totalPages || apps.length === 0) break;
  }
  return all;
}

/** The delay before the next try of a failed catalogue load: it grows, up to 30 s. */
export function catalogueRetryDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 30000);
}
