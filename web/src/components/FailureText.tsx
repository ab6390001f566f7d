import { Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { ErrorDescription } from "../api/errorText";

/** What failed, in the page's language, then its technical text as a details line. */
export function FailureText({ failure, size = "sm" }: { failure: ErrorDescription; size?: "xs" | "sm" }) {
  const { t } = useTranslation();
  return (
    <>
      <Text size={size}>{failure.message}</Text>
      {failure.detail && (
        <Text size="xs" c="dimmed" style={{ overflowWrap: "anywhere" }} data-testid="error-detail">
          {t("common:errors.details", { detail: failure.detail })}
        </Text>
      )}
    </>
  );
}
