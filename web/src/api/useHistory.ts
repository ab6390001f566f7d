// The history page the shell holds, as the page's parts read it.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useSyncExternalStore } from "react";
import { type HistoryRequest, historyQuery, historyRequests } from "./history";
import type { HistoryPage } from "./types";
import { useAuth } from "./useAuth";

export function useHistoryRequest(): HistoryRequest {
  return useSyncExternalStore(historyRequests.subscribe, historyRequests.current);
}

const EMPTY: HistoryPage = { history: [] };

/** The page the shell holds; while another one loads, the last one shown stays. */
export function useHistoryPage(): HistoryPage {
  const { signInRequired } = useAuth();
  const request = useHistoryRequest();
  const q = useQuery({ ...historyQuery(request), enabled: false, placeholderData: keepPreviousData });
  return signInRequired ? EMPTY : (q.data ?? EMPTY);
}
