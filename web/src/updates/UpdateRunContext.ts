import { createContext, useContext } from "react";
import type { UpdateQueueRequest } from "../api/updateRun";
import type { UpdateQueueResultDTO } from "../api/types";

export interface StartOptions {
  /** Update rows left out of the run because they need a manual install. */
  skipped?: number;
}

/** The page's one update run; it outlives the Installed view so its progress stays visible. */
export interface UpdateRun {
  running: boolean;
  /** The latest snapshot while the run goes, then its final result until the next run. */
  result: UpdateQueueResultDTO | undefined;
  /** The skipped count given to the last start. */
  skipped: number;
  /** The names of the last run's candidates that it did not run. */
  notRun: string[];
  /** Starts a run ({} runs over every installed app). */
  start(request: UpdateQueueRequest, options?: StartOptions): Promise<void>;
}

export const UpdateRunContext = createContext<UpdateRun>({
  running: false,
  result: undefined,
  skipped: 0,
  notRun: [],
  start: async () => undefined,
});

export const useUpdateRun = () => useContext(UpdateRunContext);
