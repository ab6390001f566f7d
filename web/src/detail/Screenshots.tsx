import { Anchor, Card, Group, ScrollArea, Stack, Title } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { ScreenshotDTO } from "../api/types";
import { MOBILE_MAX_WIDTH, orderScreenshots } from "../rules/detail";
import { safeUrl } from "../rules/format";

/** The app's screenshots, those of the current device type first; nothing when there are none. */
export function Screenshots({ shots, name }: { shots: ScreenshotDTO[] | undefined; name: string }) {
  const { t } = useTranslation("detail");
  const mobile = useMediaQuery(`(max-width: ${MOBILE_MAX_WIDTH}px)`) ?? false;
  const ordered = useMemo(() => orderScreenshots(shots, mobile), [shots, mobile]);
  if (ordered.length === 0) return null;
  return (
    <Card withBorder padding="md">
      <Stack gap="sm">
        <Title order={3} size="h4">
          {t("screenshots.title")}
        </Title>
        <ScrollArea type="auto" offsetScrollbars>
          <Group gap="sm" wrap="nowrap" component="ul" m={0} p={0} style={{ listStyle: "none" }}>
            {ordered.map((s, i) => {
              const url = safeUrl(s.imageUrl)!;
              const isMobile = (s.deviceType ?? "").toUpperCase() === "MOBILE";
              return (
                <li key={s.id ?? url}>
                  <Anchor href={url} target="_blank" rel="noopener noreferrer" display="block">
                    <img
                      src={url}
                      alt={s.caption?.trim() || t("screenshots.alt", { name, n: i + 1 })}
                      loading="lazy"
                      data-device={isMobile ? "mobile" : "desktop"}
                      style={{
                        height: 240,
                        width: "auto",
                        maxWidth: isMobile ? 160 : 420,
                        objectFit: "cover",
                        borderRadius: 8,
                        display: "block",
                        border: "1px solid var(--mantine-color-default-border)",
                      }}
                    />
                  </Anchor>
                </li>
              );
            })}
          </Group>
        </ScrollArea>
      </Stack>
    </Card>
  );
}
