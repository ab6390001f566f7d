import { Button, Skeleton, Stack, Text } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { AppDetail } from "../detail/AppDetail";
import { useCatalogue } from "../api/useCatalogue";
import type { SourceAppDTO } from "../api/types";
import { sameApp } from "../rules/catalogue";
import { useShell } from "../page/ShellContext";

export default function AppDetailView() {
  const { t } = useTranslation("detail");
  const shell = useShell();
  const catalogue = useCatalogue();
  const opened = shell.openedAppId;
  // Each catalogue load gives the app a new id; the page follows it by source and package.
  const shown = useRef<{ id: number; app: SourceAppDTO }>(undefined);
  const before = shown.current;
  const last = before && before.id === opened ? before.app : undefined;
  const app =
    catalogue.apps.find((a) => a.id === opened) ?? (last && catalogue.apps.find((a) => sameApp(a, last)));
  useEffect(() => {
    if (!app) return;
    shown.current = { id: app.id, app };
    if (app.id !== opened) shell.openApp(app.id);
  }, [app, opened, shell]);

  // Keyed by the app, not its id: following it keeps the page's forms and comments.
  if (app) return <AppDetail key={`${app.sourceId}:${app.packageId}`} app={app} />;
  if (catalogue.status === "loading" || catalogue.status === "idle") {
    return (
      <Stack aria-busy="true">
        <Skeleton height={72} width="50%" />
        <Skeleton height={200} />
      </Stack>
    );
  }
  return (
    <Stack align="flex-start">
      <Text>{t("notFound")}</Text>
      <Button
        variant="default"
        leftSection={<IconArrowLeft size={18} aria-hidden />}
        onClick={shell.closeApp}
      >
        {t("back")}
      </Button>
    </Stack>
  );
}
