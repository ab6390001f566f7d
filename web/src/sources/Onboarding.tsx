import { Button, Paper, Stack, Text, ThemeIcon, Title } from "@mantine/core";
import { IconPlus, IconServer2 } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";

export function Onboarding({ onAdd, disabled }: { onAdd(): void; disabled: boolean }) {
  const { t } = useTranslation("sources");
  return (
    <Paper withBorder p="xl" radius="md" data-testid="sources-onboarding">
      <Stack align="center" gap="sm" maw={520} mx="auto" ta="center">
        <ThemeIcon size={48} radius="xl" variant="light" aria-hidden>
          <IconServer2 size={28} />
        </ThemeIcon>
        <Title order={3}>{t("onboarding.title")}</Title>
        <Text c="dimmed">{t("onboarding.body")}</Text>
        <Button leftSection={<IconPlus size={16} aria-hidden />} onClick={onAdd} disabled={disabled} data-testid="onboarding-add">
          {t("add")}
        </Button>
      </Stack>
    </Paper>
  );
}
