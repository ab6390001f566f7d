import { Modal, type ModalProps } from "@mantine/core";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

/**
 * A modal dialog of the page. Its close button is named in the page's language, its title wraps
 * however long the names in it, and when it closes, or leaves the page, the focus goes back to the
 * control that had it when the dialog opened. (The kit gives it back only for a dialog mounted
 * closed and opened later; most dialogs here are mounted open.)
 */
export function Dialog({ opened = true, ...props }: Omit<ModalProps, "opened" | "returnFocus"> & { opened?: boolean }) {
  const { t } = useTranslation();
  // Taken as the dialog renders open, before it moves the focus inside.
  const [shown, setShown] = useState(() => ({ opened, opener: opened ? document.activeElement : null }));
  if (shown.opened !== opened) setShown({ opened, opener: opened ? document.activeElement : shown.opener });
  const { opener } = shown;

  useEffect(() => {
    if (!opened) return;
    return () => {
      const atClose = document.activeElement;
      // Once the dialog's focus trap has let go; unless something else took the focus meanwhile.
      window.setTimeout(() => {
        const now = document.activeElement;
        if (now !== null && now !== document.body && now !== atClose) return;
        if (opener instanceof HTMLElement && opener !== document.body && opener.isConnected) {
          opener.focus({ preventScroll: true });
        }
      });
    };
  }, [opened, opener]);

  return (
    <Modal
      opened={opened}
      returnFocus={false}
      closeButtonProps={{ "aria-label": t("common:actions.close") }}
      styles={{ title: { minWidth: 0, overflowWrap: "anywhere" }, close: { flexShrink: 0 } }}
      {...props}
    />
  );
}
