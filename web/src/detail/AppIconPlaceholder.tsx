import { Avatar } from "@mantine/core";
import { safeUrl } from "../rules/format";

// Stands in for the shared app icon until it is available here: the catalogue's picture when its
// URL is safe, else the name's first letter. Same props as the shared one.
export function AppIcon({ src, name, size = 48 }: { src?: string; name: string; size?: number }) {
  return (
    <Avatar
      src={safeUrl(src) ?? null}
      alt=""
      size={size}
      radius="md"
      color="initials"
      name={name}
      aria-hidden
    />
  );
}
