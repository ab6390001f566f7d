import { Button, Group, List, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { VersionRequirement } from "../../rules/announcements";
import { Dialog } from "../../components/Dialog";

interface Props {
  requirements: VersionRequirement[];
  appVersion: string;
  onClose(): void;
}

// The sources that require a newer client than this one.
export default function MinVersionDialog({ requirements, appVersion, onClose }: Props) {
  const { t } = useTranslation("shell");
  return (
    <Dialog onClose={onClose} title={t("minVersion.title")}>
      <Stack data-testid="min-version-dialog">
        <List spacing="sm">
          {requirements.map((r) => (
            <List.Item key={r.sourceId} data-testid="min-version-item">
              <Text>{t("minVersion.body", { source: r.sourceName, required: r.required, current: appVersion })}</Text>
              {r.message && (
                <Text size="sm" c="dimmed">
                  {r.message}
                </Text>
              )}
            </List.Item>
          ))}
        </List>
        <Group justify="flex-end">
          <Button onClick={onClose} data-testid="min-version-close">
            {t("common:actions.close")}
          </Button>
        </Group>
      </Stack>
    </Dialog>
  );
}
