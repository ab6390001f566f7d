import { Anchor, Card, SimpleGrid, Stack, Text, Title } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { SourceAppDTO } from "../api/types";
import { currentLanguage } from "../i18n";
import { safeUrl } from "../rules/format";
import { localized } from "../rules/localize";

function Item({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <Text size="xs" c="dimmed" component="dt">
        {label}
      </Text>
      <Text size="sm" component="dd" m={0} style={{ overflowWrap: "anywhere" }}>
        {children}
      </Text>
    </div>
  );
}

/** Description, author, homepage, license, minimum OS version and the latest changelog. */
export function AppFacts({ app }: { app: SourceAppDTO }) {
  const { t } = useTranslation("detail");
  const description = localized(app.descriptionI18n, "", currentLanguage());
  const homepage = (app.homepage ?? "").trim();
  const homepageUrl = safeUrl(homepage);
  const changelog = app.latestVersion?.changelog?.trim();
  const none = (
    <Text span c="dimmed" size="sm">
      {t("facts.none")}
    </Text>
  );
  return (
    <Card withBorder padding="md">
      <Stack gap="md">
        <Title order={3} size="h4">
          {t("facts.title")}
        </Title>
        {description && (
          <div>
            <Title order={4} size="h6">
              {t("facts.description")}
            </Title>
            <Text size="sm" style={{ whiteSpace: "pre-wrap" }}>
              {description}
            </Text>
          </div>
        )}
        <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm" component="dl" m={0}>
          <Item label={t("facts.author")}>{app.author || none}</Item>
          <Item label={t("facts.homepage")}>
            {homepageUrl && /^https?:/i.test(homepage) ? (
              <Anchor
                href={homepageUrl}
                target="_blank"
                rel="noopener noreferrer nofollow"
                underline="always"
                c="var(--mantine-color-text)"
              >
                {homepage}
              </Anchor>
            ) : (
              homepage || none
            )}
          </Item>
          <Item label={t("facts.license")}>{app.license || none}</Item>
          <Item label={t("facts.minOS")}>{app.minOSVersion || none}</Item>
          <Item label={t("facts.packageId")}>{app.packageId || none}</Item>
        </SimpleGrid>
        {changelog && (
          <div>
            <Title order={4} size="h6">
              {t("facts.changelog")}
            </Title>
            <Text size="sm" style={{ whiteSpace: "pre-wrap" }}>
              {changelog}
            </Text>
          </div>
        )}
      </Stack>
    </Card>
  );
}
