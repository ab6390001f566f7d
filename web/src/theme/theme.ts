import { Combobox, createTheme, darken, type CSSVariablesResolver, type MantineColor } from "@mantine/core";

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
    defaultRadius: "md",
    fontFamily:
      'system-ui, -apple-system, "Segoe UI", "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif',
    components: {
      // A closed list is not kept in the page: every select's options, hidden, were placed by the
      // floating layer on each render, forcing style recalculations on the first load.
      Combobox: Combobox.extend({ defaultProps: { keepMounted: false } }),
    },
  });
}

// In the light scheme the "light" variant (active navigation, light buttons, badges) writes the
// colour's darkest shade on its palest one, which stays under 4.5:1 for the brighter palettes;
// a darker text keeps it readable. Dimmed text takes a darker grey for the same reason.
export const cssVariablesResolver: CSSVariablesResolver = (theme) => ({
  variables: {},
  light: {
    "--mantine-color-dimmed": theme.colors.gray[7],
    ...Object.fromEntries(
      Object.values(PRIMARY).map((c) => [`--mantine-color-${c}-light-color`, darken(theme.colors[c][9], 0.2)]),
    ),
  },
  dark: {},
});
