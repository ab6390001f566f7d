import { Title } from "@mantine/core";

export default function InstalledView() {
  return <Title order={2}>Installed</Title>;
}
