import { Title } from "@mantine/core";

export default function AppDetailView() {
  return <Title order={2}>AppDetail</Title>;
}
