import { Button, type MantineTheme, UnstyledButton, useMantineTheme } from "@mantine/core";
import type { ComponentType, CSSProperties } from "react";

// The card's action button: the kit's Button as it renders (its classes, data attributes and the
// variant colours that the theme resolves for its primary colour), in plain elements. A page of
// cards then renders without two dozen kit components, which cost most of a card's first render.
const ROOT = `mantine-focus-auto ${Button.classes.root} mantine-Button-root ${UnstyledButton.classes.root} mantine-UnstyledButton-root`;
const INNER = `${Button.classes.inner} mantine-Button-inner`;
const SECTION = `${Button.classes.section} mantine-Button-section`;
const LABEL = `${Button.classes.label} mantine-Button-label`;
type Variant = "light" | "filled";

// The variables the kit's Button sets for a variant of the theme's primary colour, worked out once
// per theme and variant.
const variantStyles = new WeakMap<MantineTheme, Partial<Record<Variant, CSSProperties>>>();
function variantStyle(theme: MantineTheme, variant: Variant): CSSProperties {
  let styles = variantStyles.get(theme);
  if (!styles) variantStyles.set(theme, (styles = {}));
  let style = styles[variant];
  if (!style) {
    const colors = theme.variantColorResolver({ color: theme.primaryColor, theme, variant });
    style = styles[variant] = {
      "--button-bg": colors.background,
      "--button-hover": colors.hover,
      "--button-color": colors.color,
      "--button-bd": colors.border,
      "--button-hover-color": colors.hoverColor,
    } as CSSProperties;
  }
  return style;
}

export interface CardActionProps {
  variant: Variant;
  icon: ComponentType<{ size?: number; "aria-hidden"?: boolean }>;
  label: string;
  disabled: boolean;
  onClick(): void;
  "aria-label": string;
  "aria-describedby"?: string;
}

/** A full-width button with an icon before its label. */
export function CardAction({ variant, icon: Icon, label, disabled, onClick, ...aria }: CardActionProps) {
  const theme = useMantineTheme();
  return (
    <button
      type="button"
      className={disabled ? ROOT : `mantine-active ${ROOT}`}
      data-variant={variant}
      data-block
      data-with-left-section
      data-disabled={disabled || undefined}
      disabled={disabled}
      onClick={onClick}
      style={variantStyle(theme, variant)}
      {...aria}
    >
      <span className={INNER}>
        <span className={SECTION} data-position="left">
          <Icon size={16} aria-hidden />
        </span>
        <span className={LABEL}>{label}</span>
      </span>
    </button>
  );
}
