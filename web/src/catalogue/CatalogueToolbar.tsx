import { Group, NativeSelect, Text } from "@mantine/core";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { SORT_KEYS, type SortKey } from "../rules/catalogue";
import { catalogueFilters } from "./filterStore";
import { MUTED } from "./muted";

interface Props {
  sort: SortKey;
  pageSize: number;
  pageSizes: number[];
  results: number;
}

/**
 * Sort order, page size and the number of matching apps. The two short lists are the browser's
 * own selects, light to draw with the page.
 */
export const CatalogueToolbar = memo(function CatalogueToolbar({ sort, pageSize, pageSizes, results }: Props) {
  const { t } = useTranslation("catalogue");
  return (
    <Group justify="space-between" align="flex-end" gap="sm">
      <Text size="sm" c={MUTED} aria-live="polite" data-testid="catalogue-results">
        {t("results", { count: results })}
      </Text>
      <Group gap="sm" align="flex-end">
        <NativeSelect
          label={t("sort.label")}
          data={SORT_KEYS.map((k) => ({ value: k, label: t(`sort.${k}`) }))}
          value={sort}
          onChange={(e) => catalogueFilters.setSort(e.currentTarget.value as SortKey)}
          w={170}
          size="sm"
        />
        <NativeSelect
          label={t("pageSize")}
          data={pageSizes.map((n) => String(n))}
          value={String(pageSize)}
          onChange={(e) => catalogueFilters.setPageSize(Number(e.currentTarget.value))}
          w={110}
          size="sm"
        />
      </Group>
    </Group>
  );
});
