import { type ReactNode, Suspense, useMemo } from "react";
import { sameApp } from "../rules/catalogue";
import { InstallContext, InstallDockContext, type InstallFlow } from "./InstallContext";
import { InstallOptionsDialog } from "./lazyParts";
import { useInstallFlow } from "./useInstallFlow";

// Holds the install flow above the views, so an install survives switching views. The activity
// shows in the options dialog of its app while that dialog is open, else in the shell's dock.
export function InstallProvider({ children }: { children: ReactNode }) {
  const flow = useInstallFlow();
  const { activity, question } = flow;
  const running = activity?.status === "running";
  const runningAppId = running ? activity.app.id : undefined;
  const value = useMemo<InstallFlow>(
    () => ({ install: flow.install, running, runningAppId }),
    [flow.install, running, runningAppId],
  );
  const inDialog = !!activity && !!question && sameApp(question.app, activity.app);
  const docked = activity && !inDialog ? activity : undefined;
  const dock = useMemo(() => ({ activity: docked, actions: flow.actions }), [docked, flow.actions]);
  return (
    <InstallContext.Provider value={value}>
      <InstallDockContext.Provider value={dock}>
        {children}
        {question && (
          <Suspense fallback={null}>
            <InstallOptionsDialog
              question={question}
              activity={inDialog ? activity : undefined}
              actions={flow.actions}
              onConfirm={flow.confirm}
              onClose={flow.closeQuestion}
            />
          </Suspense>
        )}
      </InstallDockContext.Provider>
    </InstallContext.Provider>
  );
}
