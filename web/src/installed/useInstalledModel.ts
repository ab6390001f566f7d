import { useMemo } from "react";
import {
  groupInstalled,
  matchInstalled,
  readiness,
  updateCandidates,
} from "../rules/installed";
import { useShell } from "../shell/ShellContext";

/** The installed apps matched with the catalogue, grouped, with the candidates of Update all. */
export function useInstalledModel() {
  const { installed, catalogue, sources } = useShell();
  const groups = useMemo(
    () => groupInstalled(matchInstalled(installed, catalogue)),
    [installed, catalogue],
  );
  const choice = useMemo(() => updateCandidates(groups.updates), [groups]);
  const ready = useMemo(() => readiness(sources, catalogue), [sources, catalogue]);
  return { groups, choice, ready };
}
