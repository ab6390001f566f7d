import { AppIcon } from "../components/AppIcon";
import { safeUrl } from "../rules/format";

/** An installed app's picture: its own icon, else its catalogue icon, else a generated one. */
export function InstalledIcon({
  icon,
  fallback,
  name,
}: {
  icon?: string;
  fallback?: string;
  name: string;
}) {
  return <AppIcon src={safeUrl(icon) ? icon : fallback} name={name} size={40} radius={8} />;
}
