import {
  DEFAULT_THEME,
  defaultCssVariablesResolver,
  getPrimaryShade,
  luminance,
  mergeMantineTheme,
  type MantineTheme,
} from "@mantine/core";
import { describe, expect, it } from "vitest";
import { buildTheme, cssVariablesResolver } from "./theme";

// Text contrast of the theme's colours as the page shows them, in both schemes: what axe checks
// on the pages, for every colour of the palette rather than those one page happens to show.

const SCHEMES = ["light", "dark"] as const;
type Scheme = (typeof SCHEMES)[number];

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** A CSS value with its variables replaced, as the page computes it in the scheme. */
function computed(theme: MantineTheme, scheme: Scheme, value: string): string {
  // The kit's variables, then the client's own, which the kit writes after its own.
  const kit = defaultCssVariablesResolver(theme);
  const own = cssVariablesResolver(theme);
  const vars: Record<string, string> = { ...kit.variables, ...kit[scheme], ...own.variables, ...own[scheme] };
  for (const [color, shades] of Object.entries(theme.colors)) {
    shades.forEach((shade, i) => (vars[`--mantine-color-${color}-${i}`] = shade));
  }
  vars["--mantine-color-white"] = theme.white;
  vars["--mantine-color-black"] = theme.black;
  let v = value;
  for (let m = /^var\((--[\w-]+)\)$/.exec(v); m; m = /^var\((--[\w-]+)\)$/.exec(v)) {
    expect(vars, `${m[1]} in the ${scheme} scheme`).toHaveProperty([m[1]]);
    v = vars[m[1]];
  }
  return v;
}

const theme = mergeMantineTheme(DEFAULT_THEME, buildTheme("ocean"));

describe.each(SCHEMES)("in the %s scheme", (scheme) => {
  it.each(Object.keys(theme.colors))("text on a filled %s surface reaches 4.5:1", (color) => {
    const { color: text } = theme.variantColorResolver({ color, theme, variant: "filled" });
    const surface = theme.colors[color][getPrimaryShade(theme, scheme)];
    expect(contrast(computed(theme, scheme, text), surface)).toBeGreaterThanOrEqual(4.5);
  });

  // The surfaces that dimmed text lies on: the page, papers and cards, hovered rows.
  const surfaces =
    scheme === "light" ? ["#ffffff", theme.colors.gray[0]] : [theme.colors.dark[7], theme.colors.dark[6], theme.colors.dark[5]];
  it.each(Object.keys(theme.colors).filter((c) => c !== "dark"))("text in %s reaches 4.5:1 on the page's surfaces", (color) => {
    for (const surface of surfaces) {
      expect(contrast(computed(theme, scheme, `var(--mantine-color-${color}-text)`), surface), surface).toBeGreaterThanOrEqual(4.5);
    }
  });

  // The "light" variant writes its colour on its pale surface, and on a paler or darker one under
  // the pointer (light buttons, badges, alerts' titles, avatars' initials).
  it.each(Object.keys(theme.colors))("text of the light variant in %s reaches 4.5:1 on its surfaces", (color) => {
    const { color: text, background, hover } = theme.variantColorResolver({ color, theme, variant: "light" });
    for (const surface of [background, hover]) {
      expect(contrast(computed(theme, scheme, text), computed(theme, scheme, surface)), surface).toBeGreaterThanOrEqual(4.5);
    }
  });

  it.each(surfaces)("dimmed text and grey outlines reach 4.5:1 on %s", (surface) => {
    expect(contrast(computed(theme, scheme, "var(--mantine-color-dimmed)"), surface)).toBeGreaterThanOrEqual(4.5);
    const { color: outline } = theme.variantColorResolver({ color: "gray", theme, variant: "outline" });
    expect(contrast(computed(theme, scheme, outline), surface)).toBeGreaterThanOrEqual(4.5);
  });
});
