// Which history rows can open a cached app: the row's package id, trimmed and lower-cased,
// equals a cached app's package id or slug folded the same way; the first app in catalogue
// order wins.
import type { SourceAppDTO } from "../api/types";

const fold = (s: string | undefined) => (s ?? "").trim().toLowerCase();

export function appsByPackage(catalogue: readonly SourceAppDTO[]): Map<string, SourceAppDTO> {
  const map = new Map<string, SourceAppDTO>();
  for (const app of catalogue) {
    for (const k of [fold(app.packageId), fold(app.slug)]) {
      if (k !== "" && !map.has(k)) map.set(k, app);
    }
  }
  return map;
}

export function openableApp(map: Map<string, SourceAppDTO>, packageId: string | undefined): SourceAppDTO | undefined {
  const k = fold(packageId);
  return k === "" ? undefined : map.get(k);
}
