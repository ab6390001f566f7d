import { useDeferredValue, useMemo } from "react";
import { useLanguage } from "../i18n";
import {
  buildCategories,
  countUpdates,
  entryMaker,
  effectiveCategory,
  matchesQuery,
  pageSizeChoices,
  pageSlice,
  parseQuery,
  sortEntries,
} from "../rules/catalogue";
import { useCatalogue } from "../api/useCatalogue";
import { useInstalled } from "../api/useInstalled";
import { useSettings } from "../api/useSettings";
import { useSources } from "../api/useSources";
import { useCatalogueFilters } from "./filterStore";

/**
 * What the Install view shows, each step memoised on its own inputs so that typing in the search
 * field over a large catalogue recomputes only the filtering and the current page, at a lower
 * priority than the typing itself.
 */
export function useCatalogueModel() {
  // Pages that arrive while the page is busy are taken together.
  const catalogue = useDeferredValue(useCatalogue().apps);
  const { apps: installed } = useInstalled();
  const { sources } = useSources();
  const { settings } = useSettings();
  const current = useCatalogueFilters();
  // The field shows each keystroke at once; the list follows when the page is free.
  const filters = useDeferredValue(current);
  const lang = useLanguage();

  const makeEntry = useMemo(() => entryMaker(installed, lang), [installed, lang]);
  const entries = useMemo(() => catalogue.map(makeEntry), [catalogue, makeEntry]);
  const updates = useMemo(() => countUpdates(catalogue, installed), [catalogue, installed]);
  const categories = useMemo(() => buildCategories(sources, catalogue, lang), [sources, catalogue, lang]);
  const category = effectiveCategory(categories, filters.category);
  const query = useMemo(() => parseQuery(filters.tokens, filters.search), [filters.tokens, filters.search]);

  const matching = useMemo(
    () =>
      entries.filter(
        (e) => matchesQuery(e, query) && (category === undefined || categories.of(e.app).includes(category)),
      ),
    [entries, query, categories, category],
  );
  const sorted = useMemo(() => sortEntries(matching, filters.sort), [matching, filters.sort]);

  const pageSize = filters.pageSize ?? settings.defaultPageSize;
  const pageSizes = useMemo(() => pageSizeChoices(settings.defaultPageSize), [settings.defaultPageSize]);
  const page = useMemo(() => pageSlice(sorted, filters.page, pageSize), [sorted, filters.page, pageSize]);

  return { filters: current, lang, entries, updates, categories, category, matching: sorted, page, pageSize, pageSizes };
}
