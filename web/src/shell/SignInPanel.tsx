import { Button, Center, Paper, Stack, Text, Title } from "@mantine/core";
import { IconLogin } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";

/** The sign-in route with the page's current path, query and fragment as "next". */
export function signInHref(): string {
  const { pathname, search, hash } = window.location;
  return "/auth/oidc/start?next=" + encodeURIComponent(pathname + search + hash);
}

export function SignInPanel() {
  const { t } = useTranslation("shell");
  return (
    <Center mih="60vh">
      <Paper withBorder p="xl" maw={420}>
        <Stack align="center">
          <Title order={2}>{t("signIn.title")}</Title>
          <Text c="dimmed">{t("signIn.body")}</Text>
          <Button
            leftSection={<IconLogin size={18} aria-hidden />}
            onClick={() => window.location.assign(signInHref())}
          >
            {t("signIn.button")}
          </Button>
        </Stack>
      </Paper>
    </Center>
  );
}
