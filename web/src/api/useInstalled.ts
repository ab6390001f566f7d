// The installed list as the page's parts read it, its visible reload and the automatic-update switch.
import { useIsMutating, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { api } from "./client";
import { installedKeys, installedQuery, reloadInstalled } from "./installed";
import type { InstalledApplicationDTO } from "./types";
import { useAuth } from "./useAuth";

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

/** The Refresh buttons: a visible load of the installed list. */
export function useRefreshInstalled(): () => void {
  const client = useQueryClient();
  const { mutate } = useMutation({
    mutationKey: installedKeys.refresh,
    mutationFn: () => reloadInstalled(client),
  });
  return () => {
    // One visible load at a time: a second press (a double click) comes before the button is
    // drawn busy.
    if (client.isMutating({ mutationKey: installedKeys.refresh }) > 0) return;
    mutate();
  };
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
