import { Alert, Button, Card, EmptyState, Group, SimpleGrid, Skeleton, Stack } from "@mantine/core";
import { IconAlertTriangle, IconApps, IconFilterOff, IconServer2 } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { errorText } from "../api/errorText";

export const CARD_COLUMNS = { base: 1, xs: 2, lg: 3, xl: 4 };

/** Placeholder cards while the catalogue loads for the first time. */
export function CardPlaceholders() {
  const { t } = useTranslation("catalogue");
  return (
    <SimpleGrid cols={CARD_COLUMNS} aria-busy="true" aria-label={t("loadingLabel")} data-testid="catalogue-loading">
      {Array.from({ length: 6 }, (_, i) => (
        <Card key={i} withBorder radius="md" padding="md">
          <Group wrap="nowrap" gap="sm">
            <Skeleton height={52} width={52} radius="md" />
            <Stack gap={6} style={{ flex: 1 }}>
              <Skeleton height={14} width="60%" />
              <Skeleton height={10} />
              <Skeleton height={10} width="80%" />
            </Stack>
          </Group>
          <Skeleton height={10} mt="md" width="50%" />
          <Skeleton height={10} mt={6} width="40%" />
          <Skeleton height={34} mt="md" />
        </Card>
      ))}
    </SimpleGrid>
  );
}

/** The catalogue's failed load, shown in place; the shell tries again with a growing delay. */
export function CatalogueFailure({ error }: { error: unknown }) {
  const { t } = useTranslation("catalogue");
  return (
    <Alert color="red" icon={<IconAlertTriangle aria-hidden />} title={t("loadFailed")} role="alert" data-testid="catalogue-error">
      {errorText(error, t, t("loadFailed"))} {t("retrying")}
    </Alert>
  );
}

export function NoSources({ onOpenSources }: { onOpenSources(): void }) {
  const { t } = useTranslation("catalogue");
  return (
    <EmptyState
      icon={<IconServer2 aria-hidden />}
      title={t("empty.noSources")}
      description={t("empty.noSourcesHint")}
      data-testid="catalogue-no-sources"
    >
      <Button onClick={onOpenSources}>{t("empty.openSources")}</Button>
    </EmptyState>
  );
}

export function NoApps({ onOpenSources }: { onOpenSources(): void }) {
  const { t } = useTranslation("catalogue");
  return (
    <EmptyState icon={<IconApps aria-hidden />} title={t("empty.noApps")} description={t("empty.noAppsHint")}>
      <Button variant="light" onClick={onOpenSources}>
        {t("empty.openSources")}
      </Button>
    </EmptyState>
  );
}

export function NoMatch({ onClear }: { onClear(): void }) {
  const { t } = useTranslation("catalogue");
  return (
    <EmptyState
      icon={<IconFilterOff aria-hidden />}
      title={t("empty.noMatch")}
      description={t("empty.noMatchHint")}
      data-testid="catalogue-no-match"
    >
      <Button variant="light" onClick={onClear}>
        {t("empty.clearFilters")}
      </Button>
    </EmptyState>
  );
}
