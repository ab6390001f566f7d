import { Alert, Badge, Button, Group, Pagination, Paper, Select, Stack, Text, Title } from "@mantine/core";
import { IconAlertCircle, IconRefresh } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useCatalogue } from "../api/useCatalogue";
import { errorText } from "../api/errorText";
import { historyRequests, showHistoryPage } from "../api/history";
import { useHistoryPage } from "../api/useHistory";
import { choosePageSize, chosenPageSize } from "../history/chosenPageSize";
import { HistoryTable } from "../history/HistoryTable";
import { appsByPackage } from "../history/openable";
import { useShell } from "../page/ShellContext";

const PAGE_SIZES = [12, 24, 48, 96, 100, 200];

// Rows are written by this page, the scheduler and other devices alike: opening the view loads page
// 1 as it is now (the rows shown before stay until it arrives). Coming back from an app opened
// here loads the page that was shown instead.
export default function HistoryView() {
  const { t } = useTranslation("history");
  const shell = useShell();
  const client = useQueryClient();
  const { apps: catalogue } = useCatalogue();
  const history = useHistoryPage();
  // The view loads page 1 as it opens (below).
  const [busy, setBusy] = useState(true);
  const [error, setError] = useState<unknown>();
  const apps = useMemo(() => appsByPackage(catalogue), [catalogue]);

  const rows = history.history;
  const paging = history.pagination;
  const page = paging?.page ?? 1;
  const pageSize = paging?.pageSize ?? chosenPageSize();
  const total = paging?.totalItems ?? rows.length;
  const successes = rows.filter((r) => r.result === "SUCCESS").length;
  const failures = rows.filter((r) => r.result === "FAILED").length;

  const load = async (nextPage: number, size = chosenPageSize()) => {
    setBusy(true);
    try {
      await showHistoryPage(client, { page: nextPage, pageSize: size });
      setError(undefined);
    } catch (err) {
      setError(err);
    } finally {
      setBusy(false);
    }
  };

  useEffect(() => {
    void load(shell.returnedFromApp ? historyRequests.current().page : 1);
    // Once, when the view opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Paging appears once the rows need more than one page; the size stays offered while a
  // smaller choice would need pages, so that a large size can be taken back.
  const showPages = !!paging && paging.totalPages > 1;
  const showSize = total > PAGE_SIZES[0];

  return (
    <Stack gap="md">
      <Group justify="space-between">
        <Title order={2}>{t("title")}</Title>
        <Button
          variant="default"
          leftSection={<IconRefresh size={16} aria-hidden />}
          onClick={() => void load(page)}
          loading={busy}
        >
          {t("common:actions.refresh")}
        </Button>
      </Group>
      <Group gap="xs" data-testid="history-summary">
        <Badge variant="light" color="gray" size="lg">
          {t("total", { count: total })}
        </Badge>
        <Badge variant="light" color="green" size="lg">
          {t("pageSuccesses", { count: successes })}
        </Badge>
        <Badge variant="light" color="red" size="lg">
          {t("pageFailures", { count: failures })}
        </Badge>
      </Group>
      {error !== undefined && (
        <Alert color="red" icon={<IconAlertCircle aria-hidden />} role="alert" data-testid="history-error">
          {errorText(error, t, t("refreshFailed"))}
        </Alert>
      )}
      <Paper withBorder radius="md" p="xs">
        {rows.length === 0 ? (
          <Text c="dimmed" ta="center" p="lg">
            {t("empty")}
          </Text>
        ) : (
          <HistoryTable rows={rows} apps={apps} onOpen={shell.openApp} />
        )}
      </Paper>
      {(showPages || showSize) && (
        <Group justify="space-between">
          {showPages ? (
            <Pagination
              total={paging.totalPages}
              value={Math.min(page, paging.totalPages)}
              onChange={(p) => void load(p)}
              disabled={busy}
              aria-label={t("pages")}
              getControlProps={(control) => ({ "aria-label": t(`pager.${control}`) })}
            />
          ) : (
            <span />
          )}
          {showSize && (
            <Select
              label={t("pageSize")}
              w={140}
              size="xs"
              data={PAGE_SIZES.map(String)}
              value={pageSize !== undefined ? String(pageSize) : null}
              allowDeselect={false}
              disabled={busy}
              onChange={(v) => {
                if (!v) return;
                choosePageSize(Number(v));
                void load(1, Number(v));
              }}
              data-testid="history-page-size"
            />
          )}
        </Group>
      )}
    </Stack>
  );
}
