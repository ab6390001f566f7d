import { Alert, Button, Group, Loader, Stack, Text, Timeline, Title } from "@mantine/core";
import { IconCheck, IconX } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { INSTALL_STAGES } from "../rules/install";
import { localized } from "../rules/localize";
import { useSettings } from "../api/settings";
import type { ActivityActions, InstallActivity } from "./types";

interface Props {
  activity: InstallActivity;
  actions: ActivityActions;
}

interface BulletProps {
  done: boolean;
  current: boolean;
  failed: boolean;
}

function StageBullet({ done, current, failed }: BulletProps) {
  if (failed) return <IconX size={12} aria-hidden />;
  if (current) return <Loader size={12} color="white" aria-hidden />;
  if (done) return <IconCheck size={12} aria-hidden />;
  return null;
}

/** The stages of one install, then its result with what the user can do next. */
export default function InstallActivityPanel({ activity, actions }: Props) {
  const { t } = useTranslation("install");
  const { settings } = useSettings();
  const name = localized(activity.app.nameI18n, activity.app.name, currentLanguage());
  const current = INSTALL_STAGES.indexOf(activity.stage);
  const finished = activity.status !== "running";
  const failed = activity.status === "failed";
  return (
    <Stack
      gap="sm"
      role="status"
      aria-live="polite"
      data-testid="install-activity"
      data-install-status={activity.status}
    >
      <div>
        <Title order={2} size="h5">
          {t("activityTitle", { name })}
        </Title>
        <Text size="sm" c="dimmed">
          {t("version", { version: activity.version.version })}
        </Text>
      </div>
      <Timeline
        active={finished ? INSTALL_STAGES.length - 1 : current}
        bulletSize={18}
        lineWidth={2}
      >
        {INSTALL_STAGES.map((stage, i) => {
          const isCurrent = !finished && i === current;
          return (
            <Timeline.Item
              key={stage}
              color={failed && i === INSTALL_STAGES.length - 1 ? "red" : undefined}
              bullet={
                <StageBullet
                  done={finished ? !failed || i < INSTALL_STAGES.length - 1 : i < current}
                  current={isCurrent}
                  failed={failed && i === INSTALL_STAGES.length - 1}
                />
              }
              title={
                <Text size="sm" fw={500}>
                  {t(`stages.${stage}`)}
                </Text>
              }
              aria-current={isCurrent ? "step" : undefined}
            >
              {isCurrent && t(`stageHints.${stage}`) && (
                <Text size="xs" c="dimmed">
                  {t(`stageHints.${stage}`)}
                </Text>
              )}
            </Timeline.Item>
          );
        })}
      </Timeline>
      {activity.status === "success" && (
        <Alert color="green" icon={<IconCheck size={18} aria-hidden />}>
          <Text size="sm">
            {t(activity.outcome === "download" ? "successDownload" : "success", { name })}
          </Text>
          {settings.installSuccessDismissSeconds > 0 && (
            <Text size="xs">
              {t("closesIn")}
            </Text>
          )}
        </Alert>
      )}
      {failed && (
        <Alert color="red" title={t("failed", { name })}>
          <Text size="sm">{activity.message}</Text>
        </Alert>
      )}
      {finished && (
        <Group justify="flex-end" gap="xs">
          {failed && (
            <>
              <Button variant="default" size="xs" onClick={actions.openHistory}>
                {t("openHistory")}
              </Button>
              <Button size="xs" onClick={actions.retry}>
                {t("retry")}
              </Button>
            </>
          )}
          <Button variant="subtle" size="xs" onClick={actions.dismiss}>
            {t("dismiss")}
          </Button>
        </Group>
      )}
    </Stack>
  );
}
