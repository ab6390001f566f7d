import { Button, UnstyledButton } from "@mantine/core";
import type { ComponentType, CSSProperties } from "react";

// The card's action button: the kit's Button as it renders (its classes, data attributes and
// variant colours, taken from the theme's primary colour), in plain elements. A page of cards then
// renders without two dozen kit components, which cost most of a card's first render.
const ROOT = `mantine-focus-auto ${Button.classes.root} mantine-Button-root ${UnstyledButton.classes.root} mantine-UnstyledButton-root`;
const INNER = `${Button.classes.inner} mantine-Button-inner`;
const SECTION = `${Button.classes.section} mantine-Button-section`;
const LABEL = `${Button.classes.label} mantine-Button-label`;
const BORDER = "calc(0.0625rem * var(--mantine-scale)) solid transparent";
const VARIANTS = {
  light: {
    "--button-bg": "var(--mantine-primary-color-light)",
    "--button-hover": "var(--mantine-primary-color-light-hover)",
    "--button-color": "var(--mantine-primary-color-light-color)",
    "--button-bd": BORDER,
  },
  filled: {
    "--button-bg": "var(--mantine-primary-color-filled)",
    "--button-hover": "var(--mantine-primary-color-filled-hover)",
    "--button-color": "var(--mantine-primary-color-contrast)",
    "--button-bd": BORDER,
  },
} as const;

export interface CardActionProps {
  variant: keyof typeof VARIANTS;
  icon: ComponentType<{ size?: number; "aria-hidden"?: boolean }>;
  label: string;
  disabled: boolean;
  onClick(): void;
  "aria-label": string;
  "aria-describedby"?: string;
}

/** A full-width button with an icon before its label. */
export function CardAction({ variant, icon: Icon, label, disabled, onClick, ...aria }: CardActionProps) {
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
      style={VARIANTS[variant] as CSSProperties}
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
