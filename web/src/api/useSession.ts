// The shell's queries of the full load, in its order, and the full load as a callback.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect } from "react";
import { authQuery, isSignInRequired } from "./auth";
import { historyQuery } from "./history";
import { installedQuery } from "./installed";
import { fullLoad } from "./session";
import { settingsQuery } from "./settings";
import { sourcesQuery } from "./sources";
import { useHistoryRequest } from "./useHistory";

interface SessionState {
  /** The first answers (auth/me, then sources and settings) have not all arrived yet. */
  loading: boolean;
}

/**
 * The queries the shell holds, in the order of the full load; `onFailure` is told of each failed
 * auth/me, sources or settings load (the installed list and history show their own failures).
 */
export function useSessionQueries(onFailure: (err: unknown) => void): SessionState {
  const auth = useQuery(authQuery);
  const signedIn = auth.data !== undefined && !isSignInRequired(auth.data);
  const sources = useQuery({ ...sourcesQuery, enabled: signedIn });
  const settings = useQuery({ ...settingsQuery, enabled: signedIn });
  const rest = signedIn && sources.isSuccess && settings.isSuccess;
  const historyPage = useHistoryRequest();
  useQuery({ ...installedQuery, enabled: rest });
  useQuery({ ...historyQuery(historyPage), enabled: rest });

  useFailureNotice(auth.error, auth.errorUpdatedAt, onFailure);
  useFailureNotice(sources.error, sources.errorUpdatedAt, onFailure);
  useFailureNotice(settings.error, settings.errorUpdatedAt, onFailure);

  const pending = auth.isPending || (signedIn && (sources.isPending || settings.isPending));
  const failed = auth.isError || sources.isError || settings.isError;
  return { loading: pending && !failed && (auth.isFetching || sources.isFetching || settings.isFetching) };
}

function useFailureNotice(error: unknown, at: number, onFailure: (err: unknown) => void) {
  useEffect(() => {
    if (error) onFailure(error);
    // One notice per failed load.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [at]);
}

export function useFullLoad(): (options?: { visible?: boolean }) => Promise<void> {
  const client = useQueryClient();
  return useCallback((options) => fullLoad(client, options), [client]);
}
