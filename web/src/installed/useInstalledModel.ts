import { useMemo } from "react";
import {
  groupInstalled,
  matchInstalled,
  readiness,
  updateCandidates,
} from "../rules/installed";
import { useCatalogue } from "../api/useCatalogue";
import { useInstalled } from "../api/useInstalled";
import { useSources } from "../api/useSources";

/** The installed apps matched with the catalogue, grouped, with the candidates of Update all. */
export function useInstalledModel() {
  const { apps: installed } = useInstalled();
  const { apps: catalogue } = useCatalogue();
  const { sources } = useSources();
  const groups = useMemo(
    () => groupInstalled(matchInstalled(installed, catalogue)),
    [installed, catalogue],
  );
  const choice = useMemo(() => updateCandidates(groups.updates), [groups]);
  const ready = useMemo(() => readiness(sources, catalogue), [sources, catalogue]);
  return { groups, choice, ready };
}
