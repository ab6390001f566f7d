import { Button, Grid, Group, Stack } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useInstalled } from "../api/useInstalled";
import type { SourceAppDTO } from "../api/types";
import { FaultBoundary } from "../components/FaultBoundary";
import { currentLanguage } from "../i18n";
import { installedIndex, matchInstalled } from "../rules/catalogue";
import { localized } from "../rules/localize";
import { useShell } from "../page/ShellContext";
import { AppFacts } from "./AppFacts";
import { Comments } from "./Comments";
import { DetailHeader } from "./DetailHeader";
import { OutdatedForm } from "./OutdatedForm";
import { ReadinessCard } from "./ReadinessCard";
import { Screenshots } from "./Screenshots";
import { useContactPublisher } from "./useContactPublisher";
import { VersionsTable } from "./VersionsTable";

/** The source app detail page of one cached app. */
export function AppDetail({ app }: { app: SourceAppDTO }) {
  const { t } = useTranslation("detail");
  const shell = useShell();
  const { apps: installedApps } = useInstalled();
  const index = useMemo(() => installedIndex(installedApps), [installedApps]);
  const installed = matchInstalled(app, index);
  const chat = useContactPublisher(app);
  const name = localized(app.nameI18n, app.name, currentLanguage());
  return (
    <Stack gap="lg" data-testid="app-detail" data-app-id={app.id}>
      <Group>
        <Button
          variant="subtle"
          leftSection={<IconArrowLeft size={18} aria-hidden />}
          onClick={shell.closeApp}
        >
          {t("back")}
        </Button>
      </Group>
      <DetailHeader app={app} installed={installed} contact={chat} />
      <Grid gap="lg">
        <Grid.Col span={{ base: 12, md: 8 }} order={{ base: 2, md: 1 }}>
          <Stack gap="lg">
            <Screenshots shots={app.screenshots} name={name} />
            <AppFacts app={app} />
            <VersionsTable app={app} installed={installed} />
            <FaultBoundary title={t("fault.comments")}>
              <Comments app={app} />
            </FaultBoundary>
          </Stack>
        </Grid.Col>
        <Grid.Col span={{ base: 12, md: 4 }} order={{ base: 1, md: 2 }}>
          <Stack gap="lg">
            <ReadinessCard app={app} installed={installed} />
            <FaultBoundary title={t("fault.outdated")}>
              <OutdatedForm app={app} installed={installed} />
            </FaultBoundary>
          </Stack>
        </Grid.Col>
      </Grid>
    </Stack>
  );
}
