import { Alert, Button, Group, Modal } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

/** A dialog of the Sources view: it cannot be closed while its call runs. */
export function SourceDialog(props: {
  opened?: boolean;
  running: boolean;
  title: string;
  onClose(): void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Modal
      opened={props.opened ?? true}
      onClose={props.onClose}
      title={props.title}
      closeOnClickOutside={!props.running}
      closeOnEscape={!props.running}
      withCloseButton={!props.running}
      closeButtonProps={{ "aria-label": t("common:actions.close") }}
    >
      {props.children}
    </Modal>
  );
}

/** The dialog's failure in place, then Cancel and the dialog's own action. */
export function DialogFooter(props: {
  error: string | undefined;
  testId: string;
  running: boolean;
  onCancel(): void;
  submitLabel: string;
  submitColor?: string;
  /** Without onSubmit the action submits the dialog's form. */
  onSubmit?(): void;
}) {
  const { t } = useTranslation();
  return (
    <>
      {props.error && (
        <Alert color="red" variant="light" role="alert" data-testid={`${props.testId}-error`}>
          {props.error}
        </Alert>
      )}
      <Group justify="flex-end">
        <Button variant="default" onClick={props.onCancel} disabled={props.running}>
          {t("common:actions.cancel")}
        </Button>
        <Button
          type={props.onSubmit ? "button" : "submit"}
          color={props.submitColor}
          loading={props.running}
          onClick={props.onSubmit}
          data-testid={`${props.testId}-${props.onSubmit ? "confirm" : "submit"}`}
        >
          {props.submitLabel}
        </Button>
      </Group>
    </>
  );
}
