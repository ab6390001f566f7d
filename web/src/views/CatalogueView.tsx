import { Box, Flex, Group, Pagination, SimpleGrid, Stack, Title } from "@mantine/core";
import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { AppCard, useCardTexts } from "../catalogue/AppCard";
import { CatalogueSummary } from "../catalogue/CatalogueSummary";
import { CatalogueToolbar } from "../catalogue/CatalogueToolbar";
import { CategoryNav } from "../catalogue/CategoryNav";
import { useFirstScreenCards } from "../catalogue/firstScreen";
import {
  CARD_COLUMNS,
  CardPlaceholders,
  CatalogueFailure,
  NoApps,
  NoMatch,
  NoSources,
} from "../catalogue/CatalogueStates";
import { catalogueFilters } from "../catalogue/filterStore";
import { SearchTokens } from "../catalogue/SearchTokens";
import { useCatalogueModel } from "../catalogue/useCatalogueModel";
import { useInstall } from "../install/InstallContext";
import type { CatalogueEntry } from "../rules/catalogue";
import { useCatalogue } from "../api/useCatalogue";
import { useInstalled } from "../api/useInstalled";
import { useSources } from "../api/useSources";
import { useShell } from "../page/ShellContext";
import { MAIN_ID } from "../page/types";

export default function CatalogueView() {
  const { t } = useTranslation("catalogue");
  const shell = useShell();
  const catalogue = useCatalogue();
  const { sources, loaded: sourcesLoaded } = useSources();
  const { install, running } = useInstall();
  const model = useCatalogueModel();
  const cardTexts = useCardTexts();
  const { filters, page } = model;
  const { openApp, navigate } = shell;

  const onInstall = useCallback((e: CatalogueEntry) => install(e.app), [install]);
  const openSources = useCallback(() => navigate("sources"), [navigate]);
  const setPage = (n: number) => {
    catalogueFilters.setPage(n);
    document.getElementById(MAIN_ID)?.scrollTo({ top: 0 });
  };

  const anyApps = catalogue.apps.length > 0;
  // The cards follow the model's list, which takes arriving pages when the page is free: until it
  // has the first ones the placeholders stay, so that nothing is drawn twice on the way.
  const hasApps = model.entries.length > 0;
  const firstLoad = !hasApps && (anyApps || catalogue.status === "idle" || catalogue.status === "loading");
  const failed = catalogue.status === "failed";
  // The counts are figures only once the whole catalogue (and the installed list) has been read.
  const counted = catalogue.complete;
  const installedKnown = useInstalled().read;
  const firstScreenCards = useFirstScreenCards(hasApps);
  const cards = firstScreenCards === undefined ? page.items : page.items.slice(0, firstScreenCards);

  let body;
  if (sourcesLoaded && sources.length === 0 && !anyApps) {
    body = <NoSources onOpenSources={openSources} />;
  } else if (failed && !anyApps) {
    body = <CatalogueFailure error={catalogue.error} />;
  } else if (firstLoad) {
    body = <CardPlaceholders />;
  } else if (!hasApps) {
    body = <NoApps onOpenSources={openSources} />;
  } else {
    body = (
      <Stack gap="md">
        {failed ? <CatalogueFailure error={catalogue.error} /> : null}
        <SearchTokens tokens={filters.tokens} search={filters.search} sources={sources} />
        <CatalogueToolbar
          sort={filters.sort}
          pageSize={model.pageSize}
          pageSizes={model.pageSizes}
          results={model.matching.length}
        />
        <Flex
          direction={{ base: "column", md: "row" }}
          align={{ base: "stretch", md: "flex-start" }}
          gap={{ base: "md", md: "lg" }}
        >
          {model.categories.mode !== "none" ? (
            <Box w={{ base: "100%", md: 240 }} style={{ flex: "none" }}>
              <CategoryNav nodes={model.categories.nodes} selected={model.category} total={model.entries.length} />
            </Box>
          ) : null}
          <Stack gap="md" style={{ flex: 1, minWidth: 0 }}>
            {page.items.length === 0 ? (
              <NoMatch onClear={catalogueFilters.clear} />
            ) : (
              <SimpleGrid cols={CARD_COLUMNS} data-testid="catalogue-cards">
                {cards.map((e) => (
                  <AppCard
                    key={e.app.id}
                    entry={e}
                    lang={model.lang}
                    texts={cardTexts}
                    installing={running}
                    onOpen={openApp}
                    onInstall={onInstall}
                  />
                ))}
              </SimpleGrid>
            )}
            {page.pageCount > 1 && firstScreenCards === undefined ? (
              <Group justify="center" component="nav" aria-label={t("pages.label")}>
                <Pagination
                  total={page.pageCount}
                  value={page.page}
                  onChange={setPage}
                  withEdges
                  getControlProps={(control) => ({ "aria-label": t(`pages.${control}`) })}
                  getItemProps={(n) => ({ "aria-label": t("pages.page", { page: n }) })}
                />
              </Group>
            ) : null}
          </Stack>
        </Flex>
      </Stack>
    );
  }

  return (
    <Stack gap="lg">
      <Group justify="space-between" align="flex-end" gap="sm">
        <Title order={2}>{t("title")}</Title>
        <CatalogueSummary
          sources={sources.length}
          apps={counted ? catalogue.apps.length : undefined}
          updates={counted && installedKnown ? model.updates : undefined}
        />
      </Group>
      {body}
    </Stack>
  );
}
