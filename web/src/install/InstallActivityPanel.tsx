import { Alert, Button, Group, Loader, Stack, Text, Timeline, Title } from "@mantine/core";
import { IconCheck } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { INSTALL_STAGES } from "../rules/install";
import { localized } from "../rules/localize";
import { useSettings } from "../api/useSettings";
import { FailureText } from "../components/FailureText";
import type { ActivityActions, InstallActivity } from "./types";

interface Props {
  activity: InstallActivity;
  actions: ActivityActions;
}

function StageBullet({ done, current }: { done: boolean; current: boolean }) {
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
      {/* The stages while the install runs; once it has ended, its outcome alone. */}
      {!finished && (
        <Timeline active={current} bulletSize={18} lineWidth={2}>
          {INSTALL_STAGES.map((stage, i) => (
            <Timeline.Item
              key={stage}
              bullet={<StageBullet done={i < current} current={i === current} />}
              title={
                <Text size="sm" fw={500}>
                  {t(`stages.${stage}`)}
                </Text>
              }
              aria-current={i === current ? "step" : undefined}
            >
              {i === current && t(`stageHints.${stage}`) && (
                <Text size="xs" c="dimmed">
                  {t(`stageHints.${stage}`)}
                </Text>
              )}
            </Timeline.Item>
          ))}
        </Timeline>
      )}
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
          {activity.failure && <FailureText failure={activity.failure} />}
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
