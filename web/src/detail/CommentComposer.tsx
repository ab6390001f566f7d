import { Button, Group, Textarea } from "@mantine/core";
import { type FormEvent, useState } from "react";

interface Props {
  label: string;
  description?: string;
  placeholder?: string;
  submitLabel: string;
  busy: boolean;
  autoFocus?: boolean;
  onSubmit(text: string): Promise<boolean>;
  onCancel?(): void;
  cancelLabel?: string;
}

/** A text area and its send button; the text is cleared once it was posted. */
export function CommentComposer(props: Props) {
  const [text, setText] = useState("");
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (text.trim() === "") return;
    if (await props.onSubmit(text)) setText("");
  };
  return (
    <form onSubmit={submit}>
      <Textarea
        label={props.label}
        description={props.description}
        placeholder={props.placeholder}
        autosize
        minRows={2}
        maxRows={8}
        autoFocus={props.autoFocus}
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
      />
      <Group justify="flex-end" mt="xs" gap="xs">
        {props.onCancel && (
          <Button variant="subtle" size="xs" onClick={props.onCancel}>
            {props.cancelLabel}
          </Button>
        )}
        <Button type="submit" size="xs" loading={props.busy} disabled={text.trim() === ""}>
          {props.submitLabel}
        </Button>
      </Group>
    </form>
  );
}
