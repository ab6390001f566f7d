import { Title } from "@mantine/core";

export default function MessagesView() {
  return <Title order={2}>Messages</Title>;
}
