import { Alert, Button, Group, Stack, Text } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../api/errorText";
import { useFullLoad } from "../../api/useSession";
import { updateSource } from "../../api/sources";
import type { AdsPreference, SourceDTO } from "../../api/types";
import { updateBody } from "../../rules/sources";
import { Dialog } from "../../components/Dialog";

// The question about a source's ads, asked until it is answered: it cannot be dismissed.
export default function AdsDialog({ source }: { source: SourceDTO }) {
  const { t } = useTranslation("shell");
  const fullLoad = useFullLoad();
  const [saving, setSaving] = useState<AdsPreference>();
  const [error, setError] = useState<string>();

  const answer = async (adsPreference: AdsPreference) => {
    setSaving(adsPreference);
    setError(undefined);
    try {
      // The source's other members go back unchanged; its password is left as stored.
      await updateSource(source.id, updateBody(source, { adsPreference }));
      await fullLoad();
    } catch (err) {
      setError(errorText(err, t, t("ads.failed")));
    } finally {
      setSaving(undefined);
    }
  };

  return (
    <Dialog
      onClose={() => undefined}
      title={t("ads.title")}
      withCloseButton={false}
      closeOnClickOutside={false}
      closeOnEscape={false}
    >
      <Stack data-testid="ads-dialog">
        <Text>{t("ads.body", { source: source.name })}</Text>
        {error && (
          <Alert color="red" variant="light" role="alert">
            {error}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button
            variant="default"
            loading={saving === "disabled"}
            disabled={saving !== undefined}
            onClick={() => void answer("disabled")}
            data-testid="ads-disable"
          >
            {t("ads.disable")}
          </Button>
          <Button
            loading={saving === "enabled"}
            disabled={saving !== undefined}
            onClick={() => void answer("enabled")}
            data-testid="ads-enable"
          >
            {t("ads.enable")}
          </Button>
        </Group>
      </Stack>
    </Dialog>
  );
}
