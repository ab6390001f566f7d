import { Badge, Box, NavLink, Select, Text } from "@mantine/core";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { CategoryNode } from "../rules/catalogue";
import { catalogueFilters } from "./filterStore";
import { MUTED } from "./muted";

// The category choice: a two-level list beside the cards on wide windows, a select on narrow
// ones. Choosing a parent shows its children's apps too.

interface Props {
  nodes: CategoryNode[];
  selected: string | undefined;
  total: number;
}

function Count({ n }: { n: number }) {
  return (
    <Badge size="sm" variant="light" color="gray" component="span">
      {n}
    </Badge>
  );
}

export const CategoryNav = memo(function CategoryNav({ nodes, selected, total }: Props) {
  const { t } = useTranslation("catalogue");
  const item = (key: string | undefined, label: string, count: number, children?: CategoryNode[]) => {
    const active = selected === key;
    const inside = children?.some((c) => c.key === selected) ?? false;
    return (
      <NavLink
        key={key ?? "all"}
        component="button"
        label={label}
        rightSection={<Count n={count} />}
        // The count stays upright when a category opens (the section is no chevron).
        disableRightSectionRotation
        active={active}
        aria-current={active ? "true" : undefined}
        onClick={() => catalogueFilters.setCategory(key)}
        opened={children && children.length > 0 ? active || inside : undefined}
        childrenOffset={16}
        py={6}
      >
        {children && children.length > 0 ? children.map((c) => item(c.key, c.label, c.count)) : undefined}
      </NavLink>
    );
  };

  const options = [
    { value: "", label: `${t("categories.all")} (${total})` },
    ...nodes.flatMap((n) => [
      { value: n.key, label: `${n.label} (${n.count})` },
      ...n.children.map((c) => ({ value: c.key, label: `\u2003${c.label} (${c.count})` })),
    ]),
  ];

  return (
    <>
      <Box component="nav" aria-label={t("categories.label")} visibleFrom="md">
        <Text size="sm" fw={600} c={MUTED} mb={4} component="h3">
          {t("categories.label")}
        </Text>
        {item(undefined, t("categories.all"), total)}
        {nodes.map((n) => item(n.key, n.label, n.count, n.children))}
      </Box>
      <Select
        hiddenFrom="md"
        label={t("categories.label")}
        placeholder={t("categories.choose")}
        data={options}
        value={selected ?? ""}
        onChange={(v) => catalogueFilters.setCategory(v ? v : undefined)}
        allowDeselect={false}
        searchable
        comboboxProps={{ withinPortal: true }}
      />
    </>
  );
});
