import { describe, expect, it } from "vitest";
import { SOURCE_HEALTHS, SYNC_ERROR_KINDS } from "../rules/sources";
import common from "./common";
import shell from "./shell";
import sources from "./sources";
import views from "./views";

// The dictionary's keys, plural forms folded into their base key.
function keys(dict: object, prefix = ""): string[] {
  const out = new Set<string>();
  for (const [k, v] of Object.entries(dict)) {
    const key = prefix + k.replace(/_(zero|one|two|few|many|other)$/, "");
    if (typeof v === "object" && v !== null) for (const sub of keys(v, key + ".")) out.add(sub);
    else out.add(key);
  }
  return [...out].sort();
}

describe.each(Object.entries({ common, shell, ...views }))("the %s texts", (_name, dict) => {
  it("have the same keys in both languages", () => {
    expect(keys(dict.en)).toEqual(keys(dict.zh));
  });
});

it("every source health and every recorded kind of failed sync has a text", () => {
  for (const lang of [sources.zh, sources.en]) {
    expect(Object.keys(lang.health).sort()).toEqual([...SOURCE_HEALTHS].sort());
    expect(Object.keys(lang.row.errorKind).sort()).toEqual([...SYNC_ERROR_KINDS].sort());
  }
});
