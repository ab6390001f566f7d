import { Button, Group, PasswordInput, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";

export type PasswordMode = "keep" | "replace" | "clear";

interface Props {
  hasPassword: boolean;
  mode: PasswordMode;
  value: string;
  disabled: boolean;
  onMode(mode: PasswordMode): void;
  onValue(value: string): void;
}

/** The change a save sends: a new password, "" to clear the stored one, or none. */
export function passwordChange(mode: PasswordMode, value: string): string | undefined {
  if (mode === "clear") return "";
  if (mode === "replace" && value.trim() !== "") return value.trim();
  return undefined;
}

// The source's access password: the service never returns it, only whether one is stored. A
// stored one can be replaced or cleared; without one, a password can be typed.
export function PasswordField({ hasPassword, mode, value, disabled, onMode, onValue }: Props) {
  const { t } = useTranslation("sources");
  const input = (label: string) => (
    <PasswordInput
      label={label}
      value={value}
      onChange={(e) => onValue(e.currentTarget.value)}
      disabled={disabled}
      autoComplete="new-password"
      data-testid="edit-password"
    />
  );
  if (!hasPassword) return input(t("fields.passwordOptional"));
  return (
    <Stack gap={6} role="group" aria-label={t("fields.password")}>
      <Text size="sm" fw={500}>
        {t("fields.password")}
      </Text>
      {mode === "keep" && (
        <Group gap="xs" justify="space-between">
          <Text size="sm" c="dimmed" data-testid="password-stored">
            {t("password.stored")}
          </Text>
          <Group gap="xs">
            <Button size="xs" variant="default" onClick={() => onMode("replace")} disabled={disabled} data-testid="password-replace">
              {t("password.replace")}
            </Button>
            <Button size="xs" variant="default" onClick={() => onMode("clear")} disabled={disabled} data-testid="password-clear">
              {t("password.clear")}
            </Button>
          </Group>
        </Group>
      )}
      {mode === "replace" && (
        <Stack gap={4}>
          {input(t("password.newPassword"))}
          <Group justify="flex-end">
            <Button
              size="xs"
              variant="subtle"
              onClick={() => {
                onValue("");
                onMode("keep");
              }}
              disabled={disabled}
            >
              {t("password.keep")}
            </Button>
          </Group>
        </Stack>
      )}
      {mode === "clear" && (
        <Group gap="xs" justify="space-between">
          <Text size="sm" fw={500} data-testid="password-will-clear">
            {t("password.willClear")}
          </Text>
          <Button size="xs" variant="subtle" onClick={() => onMode("keep")} disabled={disabled}>
            {t("password.undo")}
          </Button>
        </Group>
      )}
    </Stack>
  );
}
