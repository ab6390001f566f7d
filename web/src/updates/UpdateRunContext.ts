import { createContext, useContext } from "react";
import type { UpdateQueueResultDTO } from "../api/types";

/** The page's one update run; it outlives the Installed view so its progress stays visible. */
export interface UpdateRun {
  running: boolean;
  /** The latest snapshot or final result of the run started by this page. */
  result: UpdateQueueResultDTO | undefined;
  /** Starts a run with the given body ({} runs over every installed app). */
  start(body: object): Promise<void>;
}

export const UpdateRunContext = createContext<UpdateRun>({
  running: false,
  result: undefined,
  start: async () => undefined,
});

export const useUpdateRun = () => useContext(UpdateRunContext);
