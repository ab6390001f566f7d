import { Avatar } from "@mantine/core";
import { safeUrl } from "../rules/format";

/** An installed app's picture: its own icon, else its catalogue icon, else its initials. */
export function InstalledIcon({
  icon,
  fallback,
  name,
}: {
  icon?: string;
  fallback?: string;
  name: string;
}) {
  const src = safeUrl(icon) ?? safeUrl(fallback);
  return <Avatar src={src ?? null} alt="" name={name} color="initials" radius="md" size={40} />;
}
