import { Alert, Button, Group } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../components/Dialog";

/** A dialog of the Sources view: it cannot be closed while its call runs. */
export function SourceDialog(props: {
  opened?: boolean;
  running: boolean;
  title: string;
  onClose(): void;
  children: ReactNode;
}) {
  return (
    <Dialog
      opened={props.opened ?? true}
      onClose={props.onClose}
      title={props.title}
      closeOnClickOutside={!props.running}
      closeOnEscape={!props.running}
      withCloseButton={!props.running}
    >
      {props.children}
    </Dialog>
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
