import { notifications } from "@mantine/notifications";

export interface Notify {
  info(message: string): void;
  success(message: string): void;
  /** Error notices stay until dismissed. */
  error(message: string): void;
}

export const notify: Notify = {
  info: (message) => notifications.show({ message, color: "gray", autoClose: 3200 }),
  success: (message) => notifications.show({ message, color: "green", autoClose: 3200 }),
  error: (message) => notifications.show({ message, color: "red", autoClose: false }),
};
