import { Button, Group, Stack, Text, Title } from "@mantine/core";
import { IconDownload, IconMessageCircle } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { InstalledApplicationDTO, SourceAppDTO } from "../api/types";
import { AppIcon } from "../components/AppIcon";
import { currentLanguage } from "../i18n";
import { useInstall } from "../install/InstallContext";
import { installLabel } from "../rules/catalogue";
import { localized } from "../rules/localize";
import { TintBadge } from "./TintBadge";
import type { ContactPublisher } from "./useContactPublisher";

interface Props {
  app: SourceAppDTO;
  installed: InstalledApplicationDTO | undefined;
  contact: ContactPublisher;
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <Text size="sm" span>
      <Text span c="dimmed">
        {label}:{" "}
      </Text>
      {value}
    </Text>
  );
}

/** Icon, name, summary, source, category, latest version, badges, and the main actions. */
export function DetailHeader({ app, installed, contact }: Props) {
  const { t } = useTranslation("detail");
  const flow = useInstall();
  const lang = currentLanguage();
  const name = localized(app.nameI18n, app.name, lang);
  const summary = localized(app.summaryI18n, app.summary, lang);
  const category = localized(app.categoryI18n, app.category, lang);
  const label = installLabel(app, installed);
  const marks = app.outdatedMarks ?? 0;
  return (
    <Stack gap="md">
      <Group align="flex-start" wrap="nowrap" gap="lg">
        <AppIcon src={app.iconUrl} name={name} size={72} />
        <Stack gap={6} style={{ flex: 1, minWidth: 0 }}>
          <Group gap="xs" align="center">
            {/* A name of a few hundred characters would fill a phone's screen: three lines at most. */}
            <Title order={2} lineClamp={3} title={name}>
              {name}
            </Title>
            {installed && (
              <TintBadge color="teal">
                {installed.version
                  ? t("badges.installed", { version: installed.version })
                  : t("badges.installedPlain")}
              </TintBadge>
            )}
            {label === "update" && (
              <TintBadge color="orange">
                {t("badges.update")}
              </TintBadge>
            )}
            {marks > 0 && (
              <TintBadge color="yellow" data-testid="outdated-badge">
                {t("badges.outdated", { count: marks })}
              </TintBadge>
            )}
          </Group>
          {summary && <Text>{summary}</Text>}
          <Group gap="lg">
            <Fact label={t("source")} value={app.sourceName} />
            {category && <Fact label={t("category")} value={category} />}
            <Fact label={t("latest")} value={app.latestVersion?.version ?? t("noVersion")} />
          </Group>
        </Stack>
      </Group>
      <Group gap="sm">
        <Button
          leftSection={<IconDownload size={18} aria-hidden />}
          disabled={label === "unavailable" || flow.running}
          loading={flow.runningAppId === app.id}
          onClick={() => flow.install(app)}
        >
          {t(`actions.${label}`)}
        </Button>
        {contact.offered && (
          <Button
            variant="default"
            leftSection={<IconMessageCircle size={18} aria-hidden />}
            loading={contact.busy}
            disabled={!contact.usable}
            aria-describedby={contact.usable ? undefined : "detail-contact-reason"}
            onClick={() => void contact.contact()}
          >
            {t("actions.contact")}
          </Button>
        )}
      </Group>
      {contact.offered && !contact.usable && (
        <Text size="sm" c="dimmed" id="detail-contact-reason" data-testid="contact-need-client">
          {t("contact.needsClient")}
        </Text>
      )}
    </Stack>
  );
}
