import { Notification, Paper, Stack } from "@mantine/core";
import { useElementSize } from "@mantine/hooks";
import { memo, Suspense, useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useInstallDock } from "../install/InstallContext";
import { InstallActivityPanel } from "../install/lazyParts";
import { dismissNotice, type NoticeTone, useNotices } from "../page/notify";

const TONE_COLOR: Record<NoticeTone, string> = { info: "gray", success: "green", error: "red" };

/**
 * The shell's dock at the bottom of the window: the notices and an install's activity. The shell
 * keeps its height free below the page, so that they cover none of the page's controls.
 */
export const Dock = memo(function Dock({ onHeight }: { onHeight(height: number): void }) {
  const { t } = useTranslation();
  const notices = useNotices();
  const { activity, actions } = useInstallDock();
  const { ref, height } = useElementSize();
  useEffect(() => onHeight(Math.ceil(height)), [height, onHeight]);
  return (
    <div ref={ref} style={{ maxHeight: "50dvh", overflowY: "auto" }} data-testid="dock">
      {(notices.length > 0 || activity) && (
        <Stack gap="xs" p="xs" maw={480} ml="auto">
          {notices.map((n) => (
            <Notification
              key={n.id}
              color={TONE_COLOR[n.tone]}
              withBorder
              onClose={() => dismissNotice(n.id)}
              closeButtonProps={{ "aria-label": t("common:actions.close") }}
            >
              {n.message}
            </Notification>
          ))}
          {activity && (
            <Paper withBorder shadow="xs" p="sm">
              <Suspense fallback={null}>
                <InstallActivityPanel activity={activity} actions={actions} />
              </Suspense>
            </Paper>
          )}
        </Stack>
      )}
    </div>
  );
});
