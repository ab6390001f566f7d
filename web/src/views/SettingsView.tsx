import { Title } from "@mantine/core";

export default function SettingsView() {
  return <Title order={2}>Settings</Title>;
}
