import { Button, Group, PasswordInput, Radio, Stack, Text } from "@mantine/core";
import { type FormEvent, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { localized } from "../rules/localize";
import { InstallActivityPanel } from "./lazyParts";
import type { ActivityActions, InstallActivity, InstallQuestion } from "./types";
import { Dialog } from "../components/Dialog";

interface Props {
  question: InstallQuestion;
  /** The activity of this app's install; it takes the form's place while it shows. */
  activity: InstallActivity | undefined;
  actions: ActivityActions;
  onConfirm(password: string, mirrorId: string): void;
  onClose(): void;
}

// Radio values cannot be empty: the direct choice is this value in the form, "" in the request.
const DIRECT = "direct";

/** Asks for the install password of a protected app and the mirror to download through. */
export default function InstallOptionsDialog(props: Props) {
  const { question, activity, actions, onConfirm, onClose } = props;
  const { t } = useTranslation("install");
  const { app, version, choices } = question;
  const [password, setPassword] = useState(question.options.password ?? "");
  const [mirror, setMirror] = useState(question.preselectedMirror || DIRECT);
  const [passwordError, setPasswordError] = useState("");
  const name = localized(app.nameI18n, app.name, currentLanguage());

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = password.trim();
    if (app.installProtected && trimmed === "") {
      setPasswordError(t("passwordRequired"));
      return;
    }
    onConfirm(trimmed, mirror === DIRECT ? "" : mirror);
  };

  return (
    <Dialog
      onClose={onClose}
      title={t("optionsTitle", { name, version: version.version })}
      size="md"
    >
      {activity ? (
        <Suspense fallback={null}>
          <InstallActivityPanel activity={activity} actions={actions} />
        </Suspense>
      ) : (
        <form onSubmit={submit} noValidate>
          <Stack>
            <Text size="sm" c="dimmed">
              {t("optionsIntro")}
            </Text>
            {app.installProtected && (
              <PasswordInput
                label={t("password")}
                description={t("passwordHint")}
                required
                autoFocus
                autoComplete="off"
                value={password}
                error={passwordError || undefined}
                onChange={(e) => {
                  setPassword(e.currentTarget.value);
                  setPasswordError("");
                }}
              />
            )}
            {choices.length > 0 && (
              <Radio.Group
                label={t("mirror")}
                description={t("mirrorHint")}
                value={mirror}
                onChange={setMirror}
              >
                <Stack gap="xs" mt="xs">
                  <Radio value={DIRECT} label={t("direct")} />
                  {choices.map((m) => (
                    <Radio key={m.id} value={m.id} label={m.name} />
                  ))}
                </Stack>
              </Radio.Group>
            )}
            <Group justify="flex-end">
              <Button variant="default" onClick={onClose}>
                {t("common:actions.cancel")}
              </Button>
              <Button type="submit">{t("start")}</Button>
            </Group>
          </Stack>
        </form>
      )}
    </Dialog>
  );
}
