import { Button, Skeleton, Stack, Text } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { AppDetail } from "../detail/AppDetail";
import { useCatalogue } from "../api/useCatalogue";
import { useShell } from "../page/ShellContext";

export default function AppDetailView() {
  const { t } = useTranslation("detail");
  const shell = useShell();
  const catalogue = useCatalogue();
  const app = catalogue.apps.find((a) => a.id === shell.openedAppId);
  if (app) return <AppDetail key={app.id} app={app} />;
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
