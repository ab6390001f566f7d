import { Group, Select, Text } from "@mantine/core";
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

/** Sort order, page size and the number of matching apps. */
export const CatalogueToolbar = memo(function CatalogueToolbar({ sort, pageSize, pageSizes, results }: Props) {
  const { t } = useTranslation("catalogue");
  return (
    <Group justify="space-between" align="flex-end" gap="sm">
      <Text size="sm" c={MUTED} aria-live="polite" data-testid="catalogue-results">
        {t("results", { count: results })}
      </Text>
      <Group gap="sm" align="flex-end">
        <Select
          label={t("sort.label")}
          data={SORT_KEYS.map((k) => ({ value: k, label: t(`sort.${k}`) }))}
          value={sort}
          onChange={(v) => v && catalogueFilters.setSort(v as SortKey)}
          allowDeselect={false}
          w={170}
          size="sm"
        />
        <Select
          label={t("pageSize")}
          data={pageSizes.map((n) => String(n))}
          value={String(pageSize)}
          onChange={(v) => v && catalogueFilters.setPageSize(Number(v))}
          allowDeselect={false}
          w={110}
          size="sm"
        />
      </Group>
    </Group>
  );
});
