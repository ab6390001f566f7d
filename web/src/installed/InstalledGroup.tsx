import { Stack, Text, Title } from "@mantine/core";
import type { InstalledRow } from "../rules/installed";
import { InstalledRowItem } from "./InstalledRowItem";

/** One of the three groups, left out when it has no row. */
export function InstalledGroup({
  id,
  title,
  hint,
  rows,
}: {
  id: string;
  title: string;
  hint?: string;
  rows: InstalledRow[];
}) {
  if (rows.length === 0) return null;
  return (
    <Stack component="section" gap="xs" aria-labelledby={`installed-${id}`} data-group={id}>
      <Title order={3} size="h4" id={`installed-${id}`}>
        {title} ({rows.length})
      </Title>
      {hint && (
        <Text size="sm" c="dimmed">
          {hint}
        </Text>
      )}
      {rows.map((row, i) => (
        <InstalledRowItem key={`${row.installed.appid}:${i}`} row={row} />
      ))}
    </Stack>
  );
}
