// The user's sources as the page's parts read them.
import { useQuery } from "@tanstack/react-query";
import { NO_SOURCES, sourcesQuery } from "./sources";
import type { SourceDTO } from "./types";
import { useAuth } from "./useAuth";

/** The sources as the shell holds them: none until the first answer, or while sign-in is required. */
export function useSources(): { sources: SourceDTO[]; loaded: boolean } {
  const { signInRequired } = useAuth();
  const q = useQuery({ ...sourcesQuery, enabled: false });
  if (signInRequired || !q.data) return { sources: NO_SOURCES, loaded: false };
  return { sources: q.data, loaded: true };
}
