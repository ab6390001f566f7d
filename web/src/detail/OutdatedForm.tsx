import { Button, Card, Group, Stack, Text, TextInput, Textarea, Title } from "@mantine/core";
import { IconFlag } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { type FormEvent, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../api/useAuth";
import { refreshCatalogueApp, updateCatalogueApp } from "../api/catalogueApp";
import { markOutdated } from "../api/comments";
import { errorText } from "../api/errorText";
import { outdatedFormVersion } from "../rules/detail";
import { useShell } from "../page/ShellContext";
import type { DetailPartProps } from "./types";

/** Tells the source that the app is outdated: a required note and the two versions. */
export function OutdatedForm({ app, installed }: DetailPartProps) {
  const { t } = useTranslation("detail");
  const shell = useShell();
  const client = useQueryClient();
  const { nimbroClient } = useAuth();
  const [open, setOpen] = useState(false);
  const [note, setNote] = useState("");
  const [installedVersion, setInstalledVersion] = useState("");
  const [expectedVersion, setExpectedVersion] = useState("");
  const [noteError, setNoteError] = useState("");
  const [busy, setBusy] = useState(false);

  const show = () => {
    setNote("");
    setInstalledVersion(outdatedFormVersion(app, installed));
    setExpectedVersion("");
    setNoteError("");
    setOpen(true);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (note.trim() === "") {
      setNoteError(t("outdated.noteRequired"));
      return;
    }
    setBusy(true);
    try {
      const marks = await markOutdated(client, app, {
        note: note.trim(),
        installedVersion: installedVersion.trim(),
        expectedVersion: expectedVersion.trim(),
      });
      const count = marks ?? (app.outdatedMarks ?? 0) + 1;
      shell.notify.success(t("outdated.done", { count }));
      setOpen(false);
      // The badge shows the source's count now; the cached app has the one of the last sync.
      updateCatalogueApp(client, app, { outdatedMarks: count });
      void refreshCatalogueApp(client, app, { outdatedMarks: count });
    } catch (err) {
      shell.notify.error(errorText(err, t, t("outdated.failed")));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card withBorder padding="md" component="section" aria-labelledby="detail-outdated">
      <Stack gap="sm">
        <Title order={3} size="h5" id="detail-outdated">
          {t("outdated.title")}
        </Title>
        <Text size="sm" c="dimmed">
          {t("outdated.intro")}
        </Text>
        {!open && (
          <Button
            variant="light"
            size="xs"
            leftSection={<IconFlag size={16} aria-hidden />}
            onClick={show}
            disabled={!nimbroClient}
            aria-describedby={nimbroClient ? undefined : "detail-outdated-reason"}
          >
            {t("outdated.open")}
          </Button>
        )}
        {!nimbroClient && (
          <Text size="sm" id="detail-outdated-reason" data-testid="outdated-need-client">
            {t("outdated.needsClient")}
          </Text>
        )}
        {open && (
          <form onSubmit={submit} noValidate>
            <Stack gap="xs">
              <Textarea
                label={t("outdated.note")}
                placeholder={t("outdated.notePlaceholder")}
                required
                autosize
                minRows={2}
                value={note}
                error={noteError || undefined}
                onChange={(e) => {
                  setNote(e.currentTarget.value);
                  setNoteError("");
                }}
              />
              <TextInput
                label={t("outdated.installedVersion")}
                value={installedVersion}
                onChange={(e) => setInstalledVersion(e.currentTarget.value)}
              />
              <TextInput
                label={t("outdated.expectedVersion")}
                value={expectedVersion}
                onChange={(e) => setExpectedVersion(e.currentTarget.value)}
              />
              <Group justify="flex-end" gap="xs">
                <Button variant="subtle" size="xs" disabled={busy} onClick={() => setOpen(false)}>
                  {t("common:actions.cancel")}
                </Button>
                <Button type="submit" size="xs" loading={busy}>
                  {t("outdated.submit")}
                </Button>
              </Group>
            </Stack>
          </form>
        )}
      </Stack>
    </Card>
  );
}
