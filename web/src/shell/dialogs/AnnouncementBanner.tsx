import { Anchor, Badge, CloseButton, Group, Paper, Stack, Text } from "@mantine/core";
import { IconSpeakerphone } from "@tabler/icons-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { SourceDTO } from "../../api/types";
import { notify } from "../../page/notify";
import {
  ANNOUNCEMENT_ROTATE_MS,
  DISMISSED_ANNOUNCEMENT_KEY,
  NOTIFIED_ANNOUNCEMENT_KEY,
  activeAnnouncements,
  announcementSetKey,
} from "../../rules/announcements";
import { safeUrl } from "../../rules/format";

const LEVEL_COLOR: Record<string, string> = { info: "blue", warning: "yellow", success: "green" };

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Without storage the banner only forgets the choice when the page is loaded again.
  }
}

// The sources' current announcements as one banner that moves on every few seconds. A dismissed
// set stays hidden until it changes; a new set is announced once by a notice.
export default function AnnouncementBanner({ sources }: { sources: SourceDTO[] }) {
  const { t } = useTranslation("shell");
  const [tick, setTick] = useState(0);
  const [dismissed, setDismissed] = useState(() => stored(DISMISSED_ANNOUNCEMENT_KEY));

  // The tick also moves the time on, so that announcements start and end while the page is open.
  const shown = useMemo(() => activeAnnouncements(sources, Date.now()), [sources, tick]); // eslint-disable-line react-hooks/exhaustive-deps
  const setKey = announcementSetKey(shown);
  const visible = setKey !== "" && dismissed !== setKey;

  useEffect(() => {
    const id = window.setInterval(() => setTick((n) => n + 1), ANNOUNCEMENT_ROTATE_MS);
    return () => window.clearInterval(id);
  }, []);

  useEffect(() => {
    if (setKey === "" || stored(NOTIFIED_ANNOUNCEMENT_KEY) === setKey) return;
    store(NOTIFIED_ANNOUNCEMENT_KEY, setKey);
    const first = shown[0];
    notify.info(`${t("announcement.new")}: ${first.title || first.body}`);
  }, [setKey]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!visible) return null;
  const index = tick % shown.length;
  const a = shown[index];
  const link = safeUrl(a.linkUrl);

  return (
    <Paper
      withBorder
      p="sm"
      mb="md"
      radius="md"
      style={{ borderLeft: `4px solid var(--mantine-color-${LEVEL_COLOR[a.level] ?? "blue"}-filled)` }}
      role="region"
      aria-label={t("announcement.region")}
      data-testid="announcement-banner"
      data-key={a.key}
    >
      <Group align="flex-start" wrap="nowrap" gap="sm">
        <IconSpeakerphone size={20} aria-hidden style={{ flexShrink: 0, marginTop: 2 }} />
        <Stack gap={4} style={{ flex: 1, minWidth: 0 }}>
          <Group gap="xs" wrap="wrap">
            <Badge color="gray" variant="light" size="sm" tt="none">
              {a.sourceName}
            </Badge>
            {shown.length > 1 && (
              <Text size="xs" c="dimmed">
                {index + 1} / {shown.length}
              </Text>
            )}
          </Group>
          {a.title && (
            <Text fw={600} size="sm" data-testid="announcement-title">
              {a.title}
            </Text>
          )}
          {a.body && (
            <Text size="sm" style={{ whiteSpace: "pre-line" }}>
              {a.body}
            </Text>
          )}
          {link && (
            <Anchor href={link} target="_blank" rel="noopener noreferrer" size="sm" data-testid="announcement-link">
              {a.linkLabel || link}
            </Anchor>
          )}
        </Stack>
        <CloseButton
          aria-label={t("announcement.dismiss")}
          onClick={() => {
            store(DISMISSED_ANNOUNCEMENT_KEY, setKey);
            setDismissed(setKey);
          }}
          data-testid="announcement-dismiss"
        />
      </Group>
    </Paper>
  );
}
