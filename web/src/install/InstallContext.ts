import { createContext, useContext } from "react";
import type { SourceAppDTO } from "../api/types";
import type { ActivityActions, InstallActivity } from "./types";

/** The page's one install flow: options dialog, activity panel, one install at a time. */
export interface InstallFlow {
  /** Starts an install of the app, of the given version number or else its latest version. */
  install(app: SourceAppDTO, version?: string): void;
  /** An install is running in the page. */
  running: boolean;
  /** The app whose install runs, while one runs. */
  runningAppId: number | undefined;
}

export const InstallContext = createContext<InstallFlow>({
  install: () => undefined,
  running: false,
  runningAppId: undefined,
});

export const useInstall = () => useContext(InstallContext);

/** The install activity that is not shown in its options dialog: the shell's dock shows it. */
export interface InstallDock {
  activity: InstallActivity | undefined;
  actions: ActivityActions;
}

export const InstallDockContext = createContext<InstallDock>({
  activity: undefined,
  actions: { retry: () => undefined, openHistory: () => undefined, dismiss: () => undefined },
});

export const useInstallDock = () => useContext(InstallDockContext);
