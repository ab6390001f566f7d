// The apps installed on the server, as the platform reports them, with each one's automatic-update
// policy. Loaded quietly by every full load, after an install and after an update run; the
// Refresh buttons load it visibly.
import {
  type QueryClient,
  queryOptions,
  useIsMutating,
  useMutation,
  useQuery,
  useQueryClient,
} from "@tanstack/react-query";
import { useAuth } from "./auth";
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

export type InstalledStatus = "idle" | "loading" | "loaded" | "failed";

export interface InstalledState {
  apps: InstalledApplicationDTO[];
  /** loading: a visible load runs; failed: the latest load failed (the list keeps what it had). */
  status: InstalledStatus;
  error: unknown;
  /** A list has been read (it may be older than a failed load since). */
  read: boolean;
}

const NONE: InstalledApplicationDTO[] = [];

export function useInstalled(): InstalledState {
  const { signInRequired } = useAuth();
  const q = useQuery({ ...installedQuery, enabled: false });
  const visible = useIsMutating({ mutationKey: installedKeys.refresh }) > 0;
  if (signInRequired) return { apps: NONE, status: "idle", error: undefined, read: false };
  const status: InstalledStatus = visible ? "loading" : q.isError ? "failed" : q.isSuccess ? "loaded" : "idle";
  return { apps: q.data ?? NONE, status, error: q.error, read: q.data !== undefined };
}

/** Loads the installed list again, quietly; a load under way is replaced, so the latest wins. */
export function reloadInstalled(client: QueryClient): Promise<void> {
  return client.refetchQueries({ queryKey: installedKeys.list, exact: true });
}

/** The Refresh buttons: a visible load of the installed list. */
export function useRefreshInstalled(): () => void {
  const client = useQueryClient();
  const { mutate } = useMutation({
    mutationKey: installedKeys.refresh,
    mutationFn: () => reloadInstalled(client),
  });
  return () => mutate();
}

/** PATCH an app's automatic-update policy; a saved change loads the installed list quietly. */
export function useSetAutoUpdate() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ packageId, enabled }: { packageId: string; enabled: boolean }) =>
      api.patch<{ policy?: { packageId?: string; autoUpdateEnabled?: boolean } }>(
        `/installed-apps/${encodeURIComponent(packageId)}/update-policy`,
        { autoUpdateEnabled: enabled },
      ),
    onSuccess: () => void reloadInstalled(client),
  });
}
