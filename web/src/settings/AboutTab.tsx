import { Table } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useTitle } from "../api/useSettings";
import { appConfig } from "../config";

export function AboutTab() {
  const { t } = useTranslation("settings");
  const title = useTitle();
  const rows: [string, string][] = [
    [t("about.version"), appConfig.appVersion],
    [t("about.mode"), t("about.clientMode")],
    [t("about.title"), title],
  ];
  return (
    <Table variant="vertical" maw={560} withTableBorder data-testid="about">
      <Table.Tbody>
        {rows.map(([k, v]) => (
          <Table.Tr key={k}>
            <Table.Th w={180}>{k}</Table.Th>
            <Table.Td>{v}</Table.Td>
          </Table.Tr>
        ))}
      </Table.Tbody>
    </Table>
  );
}
