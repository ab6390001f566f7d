// The apps installed on the server, as the platform reports them, with each one's automatic-update
// policy. Loaded quietly by every full load, after an install and after an update run; the
// Refresh buttons load it visibly.
import { type QueryClient, queryOptions } from "@tanstack/react-query";
import { api } from "./client";
import type { InstalledApplicationDTO } from "./types";

export const installedKeys = {
  list: ["installed"] as const,
  /** The visible load of the Refresh buttons, a mutation so that every view sees it run. */
  refresh: ["installed", "refresh"] as const,
};

export const installedQuery = queryOptions({
  queryKey: installedKeys.list,
  queryFn: async ({ signal }) => {
    const answer = await api.get<{ apps?: InstalledApplicationDTO[] }>("/installed", undefined, signal);
    return Array.isArray(answer.apps) ? answer.apps : [];
  },
  staleTime: Infinity,
});

/**
 * Loads the installed list again, quietly; a load under way is replaced, so the latest wins, or,
 * with `join`, taken as the new load (for a view that opens while it runs).
 */
export function reloadInstalled(client: QueryClient, { join = false } = {}): Promise<void> {
  return client.refetchQueries({ queryKey: installedKeys.list, exact: true }, { cancelRefetch: !join });
}

