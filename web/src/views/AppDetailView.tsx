import { Button, Skeleton, Stack, Text } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { AppDetail } from "../detail/AppDetail";
import { useCatalogue } from "../api/useCatalogue";
import { sameApp } from "../rules/catalogue";
import { useShell } from "../page/ShellContext";

export default function AppDetailView() {
  const { t } = useTranslation("detail");
  const shell = useShell();
  const catalogue = useCatalogue();
  // Each catalogue load gives the app a new id; the page follows it by source and package.
  const opened = shell.openedApp;
  const app = opened && catalogue.apps.find((a) => sameApp(a, opened));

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
