import { NativeSelect, Text } from "@mantine/core";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { SORT_KEYS, type SortKey } from "../rules/catalogue";
import classes from "./Controls.module.css";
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
    <div className={classes.toolbar}>
      <Text size="sm" c={MUTED} aria-live="polite" className={classes.results} data-testid="catalogue-results">
        {t("results", { count: results })}
      </Text>
      <div className={classes.selects}>
        <NativeSelect
          label={t("sort.label")}
          data={SORT_KEYS.map((k) => ({ value: k, label: t(`sort.${k}`) }))}
          value={sort}
          onChange={(e) => catalogueFilters.setSort(e.currentTarget.value as SortKey)}
          className={classes.sort}
          size="sm"
        />
        <NativeSelect
          label={t("pageSize")}
          data={pageSizes.map((n) => String(n))}
          value={String(pageSize)}
          onChange={(e) => catalogueFilters.setPageSize(Number(e.currentTarget.value))}
          className={classes.pageSize}
          size="sm"
        />
      </div>
    </div>
  );
});
