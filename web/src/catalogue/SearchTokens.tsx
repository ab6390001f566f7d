import { type ComboboxItem, type ComboboxItemGroup, type OptionsFilter, Pill, TagsInput } from "@mantine/core";
import { IconSearch } from "@tabler/icons-react";
import type { TFunction } from "i18next";
import { memo, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { SourceDTO } from "../api/types";
import { formatToken, parseToken, STATUS_CLASSES, type Token } from "../rules/catalogue";
import { catalogueFilters } from "./filterStore";
import { MUTED } from "./muted";

// The search field: keywords typed and entered, and source and status filters picked from the
// suggestions (or typed as "source:<name>", "status:<class>", negated with a leading "-").

function tokenLabel(t: TFunction, token: Token | undefined, raw: string): string {
  if (!token) return raw;
  if (token.kind === "keyword") return t("search.keyword", { value: token.text });
  if (token.kind === "source") {
    return t(token.negated ? "search.sourceNot" : "search.sourceIs", { value: token.value });
  }
  const value = t(`status.${token.value}`);
  return t(token.negated ? "search.statusNot" : "search.statusIs", { value });
}

// Suggestions match the typed text in their token or in their label.
const filter: OptionsFilter = ({ options, search }) => {
  const needle = search.trim().toLowerCase();
  const hit = (o: ComboboxItem) =>
    needle === "" || o.value.toLowerCase().includes(needle) || o.label.toLowerCase().includes(needle);
  return options
    .map((o) => ("group" in o ? { ...o, items: o.items.filter(hit) } : o))
    .filter((o) => ("group" in o ? o.items.length > 0 : hit(o)));
};

// Memoised, as are the toolbar and the category list: the view renders again as pages of the
// catalogue arrive, and these change only when their own props do.
export const SearchTokens = memo(function SearchTokens({
  tokens,
  search,
  sources,
}: {
  tokens: string[];
  search: string;
  sources: SourceDTO[];
}) {
  const { t } = useTranslation("catalogue");
  // Typing opens the suggestions again after they were closed (Escape, a choice).
  const [opened, setOpened] = useState(false);

  const data = useMemo<ComboboxItemGroup<ComboboxItem>[]>(() => {
    const item = (token: Token) => {
      const value = formatToken(token);
      return { value, label: tokenLabel(t, token, value) };
    };
    const names = [...new Set(sources.map((s) => s.name.trim()).filter(Boolean))];
    return [
      {
        group: t("search.groupStatus"),
        items: [false, true].flatMap((negated) =>
          STATUS_CLASSES.map((value) => item({ kind: "status", negated, value })),
        ),
      },
      {
        group: t("search.groupSource"),
        items: [false, true].flatMap((negated) => names.map((value) => item({ kind: "source", negated, value }))),
      },
    ].filter((g) => g.items.length > 0);
  }, [sources, t]);

  return (
    <TagsInput
      label={t("search.label")}
      description={t("search.hint")}
      placeholder={tokens.length === 0 ? t("search.placeholder") : undefined}
      leftSection={<IconSearch size={16} aria-hidden />}
      value={tokens}
      onChange={catalogueFilters.setTokens}
      searchValue={search}
      onSearchChange={(text) => {
        catalogueFilters.setSearch(text);
        setOpened(true);
      }}
      dropdownOpened={opened}
      onDropdownOpen={() => setOpened(true)}
      onDropdownClose={() => setOpened(false)}
      data={data}
      filter={filter}
      splitChars={[]}
      acceptValueOnBlur={false}
      clearable
      clearButtonProps={{ "aria-label": t("search.clear"), "aria-hidden": false, tabIndex: 0 }}
      maxDropdownHeight={280}
      comboboxProps={{ shadow: "md" }}
      styles={{ description: { color: MUTED } }}
      renderPill={({ value, onRemove }) => {
        const text = tokenLabel(t, parseToken(value ?? ""), value ?? "");
        return (
          <Pill
            withRemoveButton
            onRemove={onRemove}
            // Reachable by keyboard and screen readers, not only by Backspace in the field.
            removeButtonProps={{ "aria-label": t("search.remove", { value: text }), "aria-hidden": false, tabIndex: 0 }}
          >
            {text}
          </Pill>
        );
      }}
      data-testid="catalogue-search"
    />
  );
});
