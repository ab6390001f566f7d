import { Title } from "@mantine/core";

export default function SourcesView() {
  return <Title order={2}>Sources</Title>;
}
