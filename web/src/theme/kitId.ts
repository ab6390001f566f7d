// The id hook that the build gives the kit in place of its own (kitIds.ts in the build): the id of
// the component's first render, kept, so that no component renders twice to change it. A static
// id given by the caller wins, as with the kit's hook.
import { useId as useReactId } from "react";

export function useId(staticId?: string): string {
  const reactId = useReactId();
  return typeof staticId === "string" ? staticId : `mantine-${reactId.replace(/:/g, "")}`;
}
