import {
  Badge,
  Combobox,
  createTheme,
  darken,
  defaultVariantColorsResolver,
  getPrimaryShade,
  isLightColor,
  luminance,
  type CSSVariablesResolver,
  type MantineColor,
  type MantineTheme,
  type VariantColorsResolver,
} from "@mantine/core";

// Seven named colour themes; the choice and the light/dark/system mode live in local storage.
export const THEME_NAMES = ["ocean", "forest", "sunset", "grape", "teal", "rose", "slate"] as const;
export type ThemeName = (typeof THEME_NAMES)[number];
export const THEME_NAME_KEY = "nimbro-appstore-theme";
export const THEME_MODE_KEY = "nimbro-appstore-theme-mode";

const PRIMARY: Record<ThemeName, MantineColor> = {
  ocean: "blue",
  forest: "green",
  sunset: "orange",
  grape: "grape",
  teal: "teal",
  rose: "pink",
  slate: "gray",
};

export function storedThemeName(): ThemeName {
  const v = localStorage.getItem(THEME_NAME_KEY);
  return (THEME_NAMES as readonly string[]).includes(v ?? "") ? (v as ThemeName) : "ocean";
}

export function buildTheme(name: ThemeName) {
  return createTheme({
    primaryColor: PRIMARY[name],
    // Text on the primary colour keeps a readable contrast in every theme: above this luminance
    // black text reaches 4.5:1, below it white text does.
    autoContrast: true,
    luminanceThreshold: 0.179,
    variantColorResolver: filledTextPerScheme,
    defaultRadius: "md",
    fontFamily:
      'system-ui, -apple-system, "Segoe UI", "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif',
    components: {
      // A closed list is not kept in the page: every select's options, hidden, were placed by the
      // floating layer on each render, forcing style recalculations on the first load.
      Combobox: Combobox.extend({ defaultProps: { keepMounted: false } }),
      // A badge given no variant is drawn filled by the kit's style sheet alone, white on the
      // primary colour whatever its shade; named, the variant takes the text chosen per scheme.
      Badge: Badge.extend({ defaultProps: { variant: "filled" } }),
    },
  });
}

// A filled surface is the colour's light-scheme shade in the light scheme and a darker shade in the
// dark one, but the kit picks the text on it by the light shade alone: black on the dark scheme's
// blue reaches only about 4.2:1. Each colour's text on its filled surface is therefore a variable
// of each scheme, chosen by the shade that scheme shows.
const filledText = (color: string) => `--mantine-color-${color}-filled-text`;

const filledTextPerScheme: VariantColorsResolver = (input) => {
  const colors = defaultVariantColorsResolver(input);
  const color = input.color ?? input.theme.primaryColor;
  const auto = input.autoContrast ?? input.theme.autoContrast;
  if (input.variant === "filled" && auto && color in input.theme.colors) {
    return { ...colors, color: `var(${filledText(color)})` };
  }
  return colors;
};

function filledTextVariables(theme: MantineTheme, scheme: "light" | "dark"): Record<string, string> {
  const shade = getPrimaryShade(theme, scheme);
  return Object.fromEntries(
    Object.entries(theme.colors).map(([color, shades]) => [
      filledText(color),
      isLightColor(shades[shade], theme.luminanceThreshold) ? "var(--mantine-color-black)" : "var(--mantine-color-white)",
    ]),
  );
}

// The colours drawn in the "light" variant: the themes' primary colours, and every other colour of
// the kit, which a name's initials pick (the avatars of comments and messages).
const lightColours = (theme: MantineTheme) => Object.keys(theme.colors).filter((c) => c !== "dark");

const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

/**
 * The colour's text in the light scheme's "light" variant: its darkest shade, darkened by the
 * least step that reaches 4.5:1 on the variant's surface under the pointer (its second shade, the
 * darker of the two it is drawn on).
 */
function lightSchemeText(shades: readonly string[]): string {
  let amount = 0.2;
  while (amount < 0.6 && contrast(darken(shades[9], amount), shades[2]) < 4.5) amount += 0.05;
  return darken(shades[9], amount);
}

// In the light scheme the "light" variant (active navigation, light buttons, badges, avatars) writes the
// colour's darkest shade on its palest one, which stays under 4.5:1 for the brighter palettes;
// a darker text keeps it readable, and the same text serves for words in the colour itself (the
// kit writes them in its filled shade, under 3:1 on white for orange). Dimmed text and grey
// outlines (the cards' category badge) take a darker grey for the same reason. In the dark scheme
// the kit's dimmed grey reaches only about 4:1 on the page's background; a lighter one reaches
// 4.5:1 on every surface, and so does a lighter shade for words in a colour (the kit's fifth
// shade of violet and indigo stays under it on a hovered row).
export const cssVariablesResolver: CSSVariablesResolver = (theme) => ({
  variables: {},
  light: {
    ...filledTextVariables(theme, "light"),
    "--mantine-color-dimmed": theme.colors.gray[7],
    "--mantine-color-gray-outline": theme.colors.gray[7],
    ...Object.fromEntries(
      lightColours(theme).flatMap((c) => {
        const text = lightSchemeText(theme.colors[c]);
        return [
          [`--mantine-color-${c}-light-color`, text],
          [`--mantine-color-${c}-text`, text],
        ];
      }),
    ),
  },
  dark: {
    ...filledTextVariables(theme, "dark"),
    "--mantine-color-dimmed": theme.colors.dark[1],
    ...Object.fromEntries(lightColours(theme).map((c) => [`--mantine-color-${c}-text`, theme.colors[c][3]])),
  },
});
