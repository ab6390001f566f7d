import { ActionIcon, Alert, Card, Group, Loader, Stack, Text, Title, Tooltip } from "@mantine/core";
import { IconRefresh } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../api/useAuth";
import { commentAuthor } from "../api/settings";
import { useSettings } from "../api/useSettings";
import type { SourceAppDTO } from "../api/types";
import { CommentComposer } from "./CommentComposer";
import { CommentList } from "./CommentList";
import { useComments } from "./useComments";

/**
 * The app's comments with their replies: post, reply, delete, refresh. The service relays them
 * only for a platform device's app store client; elsewhere the section says so and asks nothing.
 */
export function Comments({ app }: { app: SourceAppDTO }) {
  const { t } = useTranslation("detail");
  const { nimbroClient } = useAuth();
  if (nimbroClient) return <RelayedComments app={app} />;
  return (
    <Card withBorder padding="md" component="section" aria-labelledby="detail-comments">
      <Stack gap="xs">
        <Title order={3} size="h4" id="detail-comments">
          {t("comments.title")}
        </Title>
        <Text size="sm" c="dimmed" data-testid="comments-need-client">
          {t("comments.needsClient")}
        </Text>
      </Stack>
    </Card>
  );
}

function RelayedComments({ app }: { app: SourceAppDTO }) {
  const { t } = useTranslation("detail");
  const { settings } = useSettings();
  const c = useComments(app);
  const author = commentAuthor(settings);
  return (
    <Card withBorder padding="md" component="section" aria-labelledby="detail-comments">
      <Stack gap="md">
        <Group justify="space-between">
          <Title order={3} size="h4" id="detail-comments">
            {t("comments.title")}
          </Title>
          <Tooltip label={t("comments.refresh")}>
            <ActionIcon
              variant="subtle"
              aria-label={t("comments.refresh")}
              loading={c.loading}
              onClick={() => void c.load({ join: true })}
            >
              <IconRefresh size={18} aria-hidden />
            </ActionIcon>
          </Tooltip>
        </Group>
        {c.unavailable !== undefined && (
          <Alert color="gray" title={t("comments.unavailable")} data-testid="comments-unavailable">
            {c.unavailable}
          </Alert>
        )}
        {app.commentsEnabled ? (
          <CommentComposer
            label={t("comments.label")}
            description={t("comments.postingAs", { name: author })}
            placeholder={t("comments.placeholder")}
            submitLabel={t("comments.post")}
            busy={c.posting}
            onSubmit={(text) => c.post(text)}
          />
        ) : (
          <Text size="sm" c="dimmed">
            {t("comments.disabled")}
          </Text>
        )}
        {c.loading && c.comments.length === 0 ? (
          <Group gap="xs">
            <Loader size="xs" aria-hidden />
            <Text size="sm" c="dimmed">
              {t("comments.loading")}
            </Text>
          </Group>
        ) : c.comments.length === 0 ? (
          c.unavailable === undefined && (
            <Text size="sm" c="dimmed">
              {t("comments.empty")}
            </Text>
          )
        ) : (
          <CommentList
            comments={c.comments}
            canReply={app.commentsEnabled}
            posting={c.posting}
            deleting={c.deleting}
            onReply={c.post}
            onDelete={c.remove}
          />
        )}
      </Stack>
    </Card>
  );
}
