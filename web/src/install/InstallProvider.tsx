import { Affix, Paper } from "@mantine/core";
import { type ReactNode, Suspense, useMemo } from "react";
import { InstallContext, type InstallFlow } from "./InstallContext";
import { InstallActivityPanel, InstallOptionsDialog } from "./lazyParts";
import { useInstallFlow } from "./useInstallFlow";

// Holds the install flow above the views, so an install survives switching views. The activity
// shows in the options dialog of its app while that dialog is open, else in a panel of its own.
export function InstallProvider({ children }: { children: ReactNode }) {
  const flow = useInstallFlow();
  const { activity, question } = flow;
  const running = activity?.status === "running";
  const runningAppId = running ? activity.app.id : undefined;
  const value = useMemo<InstallFlow>(
    () => ({ install: flow.install, running, runningAppId }),
    [flow.install, running, runningAppId],
  );
  const inDialog = !!activity && !!question && question.app.id === activity.app.id;
  return (
    <InstallContext.Provider value={value}>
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
      {activity && !inDialog && (
        <Suspense fallback={null}>
          <Affix position={{ bottom: 20, right: 20 }} zIndex={250}>
            <Paper withBorder shadow="md" p="md" w={360} maw="calc(100vw - 40px)">
              <InstallActivityPanel activity={activity} actions={flow.actions} />
            </Paper>
          </Affix>
        </Suspense>
      )}
    </InstallContext.Provider>
  );
}
