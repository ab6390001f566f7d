import { Anchor, Badge, Button, Card, Group, Stack, Text } from "@mantine/core";
import { IconArrowBackUp, IconArrowUp, IconBan, IconDownload, IconRefresh } from "@tabler/icons-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { AppIcon } from "../components/AppIcon";
import { hasUpdate, installLabel, type CatalogueEntry } from "../rules/catalogue";
import { installBlockers } from "../rules/install";
import { formatTime } from "../rules/format";
import { localized } from "../rules/localize";
import { MUTED } from "./muted";
import type { Language } from "../i18n/language";

const actionIcons = {
  install: IconDownload,
  reinstall: IconRefresh,
  update: IconArrowUp,
  rollback: IconArrowBackUp,
  unavailable: IconBan,
};

interface Props {
  entry: CatalogueEntry;
  lang: Language;
  installing: boolean;
  onOpen(id: number): void;
  onInstall(entry: CatalogueEntry): void;
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div style={{ fontSize: "var(--mantine-font-size-xs)", lineHeight: 1.5 }}>
      <span style={{ color: MUTED }}>{label}: </span>
      {value}
    </div>
  );
}

/** One app of the catalogue. */
export const AppCard = memo(function AppCard({ entry, lang, installing, onOpen, onInstall }: Props) {
  const { t } = useTranslation("catalogue");
  const { app, installed, name } = entry;
  const summary = localized(app.summaryI18n, app.summary, lang);
  const category = localized(app.categoryI18n, app.category, lang);
  const latest = app.latestVersion?.version ?? "";
  const action = installLabel(app, installed);
  const ActionIcon = actionIcons[action];
  const update = hasUpdate(app, installed);
  const blocker = action === "unavailable" ? installBlockers(app.latestVersion)[0] : undefined;
  const reasonId = `app-${app.id}-unavailable`;

  return (
    <Card withBorder radius="md" padding="md" component="article" aria-label={name} data-app-id={app.id}>
      <Stack gap="sm" h="100%">
        <Group wrap="nowrap" align="flex-start" gap="sm">
          <AppIcon src={app.iconUrl} name={name} size={52} />
          <Stack gap={2} style={{ minWidth: 0, flex: 1 }}>
            {/* Names of one family often differ only at their end: two lines, and the whole
                name on hover and to assistive technology. */}
            <Anchor
              component="button"
              type="button"
              fw={600}
              ta="left"
              lineClamp={2}
              title={name}
              onClick={() => onOpen(app.id)}
              aria-label={t("card.open", { name })}
              c="var(--mantine-color-text)"
            >
              {name}
            </Anchor>
            <Text size="sm" c={MUTED} lineClamp={2} mih="2.6em">
              {summary}
            </Text>
          </Stack>
        </Group>
        <Group gap={6} display={update || installed || category ? undefined : "none"}>
          {update ? (
            <Badge color="orange" variant="filled">
              {t("card.update", { from: installed?.version, to: latest })}
            </Badge>
          ) : installed ? (
            <Badge color="teal" variant="filled">
              {installed.version ? t("card.installed", { version: installed.version }) : t("card.installedPlain")}
            </Badge>
          ) : null}
          {category ? (
            <Badge color="gray" variant="outline">
              {category}
            </Badge>
          ) : null}
        </Group>
        <Stack gap={0} mt="auto">
          <Fact label={t("card.source")} value={app.sourceName} />
          <Fact label={t("card.version")} value={latest || t("card.noVersion")} />
          <Fact label={t("card.updated")} value={formatTime(app.updatedAt, lang)} />
        </Stack>
        <Button
          variant={action === "update" ? "filled" : "light"}
          leftSection={<ActionIcon size={16} aria-hidden />}
          disabled={action === "unavailable" || installing}
          onClick={() => onInstall(entry)}
          aria-label={t("install.label", { action: t(`install.${action}`), name })}
          aria-describedby={blocker ? reasonId : undefined}
          fullWidth
        >
          {t(`install.${action}`)}
        </Button>
        {blocker && (
          <Text size="xs" c={MUTED} mt={-6} id={reasonId} data-testid="unavailable-reason">
            {t(`unavailable.${blocker}`)}
          </Text>
        )}
      </Stack>
    </Card>
  );
});
