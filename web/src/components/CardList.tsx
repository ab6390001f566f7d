import { Text } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import type { ReactNode } from "react";

// Narrower than the kit's md breakpoint, lists of several columns show one card per row: their
// columns do not fit a phone.
const NARROW_LIST = "(max-width: 62em)";

/** Whether lists show one card per row rather than a table. */
export function useNarrowList(): boolean {
  return useMediaQuery(NARROW_LIST) ?? false;
}

/** A labelled line of such a card; nothing when there is no value. */
export function CardFact({ label, children }: { label: string; children: ReactNode }) {
  if (!children) return null;
  return (
    <Text size="sm" style={{ overflowWrap: "anywhere" }}>
      <Text span c="dimmed" inherit>
        {label}:{" "}
      </Text>
      {children}
    </Text>
  );
}
