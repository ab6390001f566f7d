// The install history, one page at a time. Every full load (and a successful install) reads page
// 1 without a size; the history view pages and refreshes it, sending a size once one is chosen.
import { type QueryClient, queryOptions } from "@tanstack/react-query";
import { api } from "./client";
import type { HistoryPage } from "./types";

export interface HistoryRequest {
  page: number;
  /** Sent only once the user chose a size; until then the service's default applies. */
  pageSize?: number;
}

export const historyKeys = {
  all: ["history"] as const,
  page: (r: HistoryRequest) => ["history", r.page, r.pageSize ?? null] as const,
};

export function historyQuery(request: HistoryRequest) {
  return queryOptions({
    queryKey: historyKeys.page(request),
    queryFn: async ({ signal }): Promise<HistoryPage> => {
      const answer = await api.get<HistoryPage>("/history", { page: request.page, pageSize: request.pageSize }, signal);
      return { history: answer.history ?? [], pagination: answer.pagination };
    },
    staleTime: Infinity,
  });
}

// The page the shell holds: the one last asked for.
export const FIRST_HISTORY_PAGE: HistoryRequest = { page: 1 };
let current: HistoryRequest = FIRST_HISTORY_PAGE;
const listeners = new Set<() => void>();

/** The page the shell holds, as its readers follow it. */
export const historyRequests = {
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  current: () => current,
};

/**
 * Loads this page (again) and makes it the one the shell holds. A failed load throws, and the
 * page shown before stays.
 */
export async function showHistoryPage(client: QueryClient, request: HistoryRequest): Promise<void> {
  await client.fetchQuery({ ...historyQuery(request), staleTime: 0 });
  if (current.page !== request.page || current.pageSize !== request.pageSize) {
    current = request;
    listeners.forEach((l) => l());
  }
}

