import { useSyncExternalStore } from "react";
import { normalizeTokens, type SortKey } from "../rules/catalogue";

// The Install view's filters, sort, category and page, kept for as long as the page lives so
// that they survive switching to another view and back.

export interface CatalogueFilters {
  tokens: string[];
  /** The text being typed in the search field, not yet a token. */
  search: string;
  sort: SortKey;
  /** The chosen category's key; none shows every app. */
  category: string | undefined;
  page: number;
  /** The chosen page size; until one is chosen, the settings' page size holds. */
  pageSize: number | undefined;
}

const initial: CatalogueFilters = {
  tokens: [],
  search: "",
  sort: "default",
  category: undefined,
  page: 1,
  pageSize: undefined,
};

let state = initial;
const listeners = new Set<() => void>();

function set(change: Partial<CatalogueFilters>) {
  state = { ...state, ...change };
  listeners.forEach((l) => l());
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// Every change but a page change starts again at the first page.
export const catalogueFilters = {
  setTokens: (tokens: string[]) => set({ tokens: normalizeTokens(tokens), page: 1 }),
  setSearch: (search: string) => set({ search, page: 1 }),
  setSort: (sort: SortKey) => set({ sort, page: 1 }),
  setCategory: (category: string | undefined) => set({ category, page: 1 }),
  setPage: (page: number) => set({ page }),
  setPageSize: (pageSize: number) => set({ pageSize, page: 1 }),
  clear: () => set({ tokens: [], search: "", category: undefined, page: 1 }),
};

export function useCatalogueFilters(): CatalogueFilters {
  return useSyncExternalStore(subscribe, () => state);
}
