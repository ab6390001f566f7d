// Secondary text with a readable contrast in light and dark mode (the kit's dimmed grey is too
// faint for small text on white).
export const MUTED = "light-dark(var(--mantine-color-gray-7), var(--mantine-color-dark-1))";
