import { createContext, useContext } from "react";
import type { SourceAppDTO } from "../api/types";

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
