import type { ReactNode } from "react";
import { UpdateRunContext } from "./UpdateRunContext";

export function UpdateRunProvider({ children }: { children: ReactNode }) {
  return (
    <UpdateRunContext.Provider value={{ running: false, result: undefined, start: async () => undefined }}>
      {children}
    </UpdateRunContext.Provider>
  );
}
