import { Title } from "@mantine/core";

export default function CatalogueView() {
  return <Title order={2}>Catalogue</Title>;
}
