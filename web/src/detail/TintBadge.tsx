import { Badge, type BadgeProps } from "@mantine/core";
import type { ReactNode } from "react";

/** A light badge whose text keeps the page's text colour, readable on every tint. */
export function TintBadge(props: BadgeProps & { children: ReactNode; "data-testid"?: string }) {
  return <Badge variant="light" c="var(--mantine-color-text)" {...props} />;
}
