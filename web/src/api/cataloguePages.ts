// The catalogue's pages: how one is asked for and when the last one has arrived. Shared by the page
// and the worker that fetches the pages for it.
import { api } from "./client";
import type { AppsPage, SourceAppDTO } from "./types";

export const CATALOGUE_PAGE_SIZE = 100;

export const fetchPage = (page: number, signal?: AbortSignal) =>
  api.get<AppsPage>("/apps", { page, pageSize: CATALOGUE_PAGE_SIZE }, signal);

export function pageApps(answer: AppsPage): SourceAppDTO[] {
  return Array.isArray(answer.apps) ? answer.apps : [];
}

/** The load stops after a page without pagination, at totalPages, or after a page without apps. */
export function isLastPage(page: number, answer: AppsPage): boolean {
  return !answer.pagination || page >= answer.pagination.totalPages || pageApps(answer).length === 0;
}
