// The page's query cache, and its first calls. The build makes this module an entry of its own
// (earlyEntry.ts), which the page runs as soon as its small code has arrived: the calls go out
// while the rest of the page's code is still being compiled. Its code (the query cache and the API
// modules' requests and queries) needs neither React nor the kit, whose hooks live apart
// (api/use*.ts). The main entry imports it too.
import { QueryClient } from "@tanstack/react-query";
import { startFirstLoad } from "./api/session";
import { startLanguage } from "./i18n/startLanguage";

export const queryClient = new QueryClient({
  defaultOptions: { queries: { refetchOnWindowFocus: false, retry: false } },
});

/** Resolves once the first answers are there (startFirstLoad). */
export const firstAnswers = startFirstLoad(queryClient, () => setTimeout(startLanguage, 0));
