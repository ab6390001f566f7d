import { Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { ErrorDescription } from "../api/errorText";

/** What failed, in the page's language, then its technical text as a details line. */
export function FailureText({ failure, size = "sm" }: { failure: ErrorDescription; size?: "xs" | "sm" }) {
  return (
    <>
      <Text size={size}>{failure.message}</Text>
      {failure.detail && <ErrorDetail detail={failure.detail} />}
    </>
  );
}

/** The technical text of a failure (the service's own message), under the page's words for it. */
export function ErrorDetail({ detail }: { detail: string }) {
  const { t } = useTranslation();
  return (
    <Text size="xs" c="dimmed" style={{ overflowWrap: "anywhere" }} data-testid="error-detail">
      {t("common:errors.details", { detail })}
    </Text>
  );
}
