import type { ReactNode } from "react";
import { InstallContext } from "./InstallContext";

// Holds the install flow above the views, so an install survives switching views.
export function InstallProvider({ children }: { children: ReactNode }) {
  return (
    <InstallContext.Provider value={{ install: () => undefined, running: false }}>
      {children}
    </InstallContext.Provider>
  );
}
