import { Title } from "@mantine/core";

export default function HistoryView() {
  return <Title order={2}>History</Title>;
}
