// The catalogue as the Install view reads it, and the shell's part that starts its loads.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useSyncExternalStore } from "react";
import { type CatalogueData, catalogueQuery, staleMarks } from "./catalogue";
import type { SourceAppDTO } from "./types";
import { useAuth } from "./useAuth";

export type CatalogueStatus = "idle" | "loading" | "loaded" | "failed";

export interface CatalogueState {
  apps: SourceAppDTO[];
  /** The apps are the whole catalogue (maybe of an earlier load), not the first pages of one. */
  complete: boolean;
  status: CatalogueStatus;
  error: unknown;
}

const NO_APPS: SourceAppDTO[] = [];

export function useCatalogue(): CatalogueState {
  const { signInRequired } = useAuth();
  const q = useQuery({ ...catalogueQuery, enabled: false });
  if (signInRequired) return { apps: NO_APPS, complete: false, status: "idle", error: undefined };
  const status: CatalogueStatus =
    q.failureCount > 0 || q.isError
      ? "failed"
      : q.data?.complete
        ? "loaded"
        : q.isFetching
          ? "loading"
          : "idle";
  return {
    apps: q.data?.apps ?? NO_APPS,
    complete: q.data?.complete ?? false,
    status,
    error: q.error ?? q.failureReason,
  };
}

/**
 * Starts a catalogue load whenever the catalogue is stale or not loaded and none runs, while the
 * user is signed in, no auth/me call is under way, and a view shows the catalogue (or a mark
 * asked for it at once).
 */
export function useCatalogueLoader(viewShowsCatalogue: boolean): void {
  const { signedIn } = useAuth();
  const current = useSyncExternalStore(staleMarks.subscribe, staleMarks.current);
  const eager = useSyncExternalStore(staleMarks.subscribe, staleMarks.eager);
  // Only the mark of the complete catalogue: a page arriving does not render the shell again.
  const q = useQuery({ ...catalogueQuery, enabled: false, select: completeMark });
  const loadedMark = q.data ?? -1;
  const stale = loadedMark < current;
  const wanted = viewShowsCatalogue || eager > loadedMark;
  const { refetch, isFetching } = q;
  useEffect(() => {
    if (signedIn && wanted && stale && !isFetching) void refetch();
  }, [signedIn, wanted, stale, isFetching, refetch]);
}

const completeMark = (d: CatalogueData) => (d.complete ? d.mark : -1);
