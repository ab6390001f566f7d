import { Alert, Button, Stack, Text } from "@mantine/core";
import { IconAlertTriangle, IconRefresh } from "@tabler/icons-react";
import { QueryErrorResetBoundary } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { ErrorBoundary, type FallbackProps } from "react-error-boundary";
import { useTranslation } from "react-i18next";
import { ErrorDetail } from "./FailureText";

interface Props {
  title: string;
  /** Runs before the part renders anew. */
  onRetry?: () => void;
  children: ReactNode;
}

/**
 * A part of the page (a view, a section) that failed to render shows `title` in its place, with
 * the fault's own text as details and a button that renders it anew; the rest of the page stays
 * as it is. Trying again also lets the part's failed queries load again.
 */
export function FaultBoundary({ title, onRetry, children }: Props) {
  return (
    <QueryErrorResetBoundary>
      {({ reset }) => (
        <ErrorBoundary
          onReset={() => {
            onRetry?.();
            reset();
          }}
          fallbackRender={(fault) => <Fault title={title} {...fault} />}
        >
          {children}
        </ErrorBoundary>
      )}
    </QueryErrorResetBoundary>
  );
}

function Fault({ title, error, resetErrorBoundary }: FallbackProps & { title: string }) {
  const { t } = useTranslation();
  const detail = (error instanceof Error ? error.message : String(error ?? "")).trim();
  return (
    <Alert color="red" icon={<IconAlertTriangle aria-hidden />} title={title} data-testid="fault">
      <Stack gap="xs" align="flex-start">
        <Text size="sm">{t("common:fault.body")}</Text>
        {detail && <ErrorDetail detail={detail} />}
        <Button
          variant="default"
          size="xs"
          leftSection={<IconRefresh size={16} aria-hidden />}
          onClick={() => resetErrorBoundary()}
        >
          {t("common:fault.retry")}
        </Button>
      </Stack>
    </Alert>
  );
}
