import { createContext, useContext } from "react";
import type { SourceAppDTO } from "../api/types";

/** The page's one install flow: options dialog, activity panel, one install at a time. */
export interface InstallFlow {
  /** Starts an install of the app, of the given version number or else its latest version. */
  install(app: SourceAppDTO, version?: string): void;
  /** An install is running in the page. */
  running: boolean;
}

export const InstallContext = createContext<InstallFlow>({
  install: () => undefined,
  running: false,
});

export const useInstall = () => useContext(InstallContext);
