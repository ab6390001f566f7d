import { Badge } from "@mantine/core";
import { IconArrowBackUp, IconArrowUp, IconBan, IconDownload, IconRefresh } from "@tabler/icons-react";
import type { TFunction } from "i18next";
import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { SourceAppDTO } from "../api/types";
import { AppIcon } from "../components/AppIcon";
import { CardAction } from "./CardAction";
import { hasUpdate, installLabel, type CatalogueEntry, type InstallLabel } from "../rules/catalogue";
import { installCheck } from "../rules/install";
import { formatTime } from "../rules/format";
import { localized } from "../rules/localize";
import classes from "./AppCard.module.css";
import type { Language } from "../i18n/language";

const actionIcons = {
  install: IconDownload,
  reinstall: IconRefresh,
  update: IconArrowUp,
  rollback: IconArrowBackUp,
  unavailable: IconBan,
};

/**
 * The cards' texts in the page's language, looked up once per view rather than on each card;
 * `t` gives the texts that hold a card's own values.
 */
export interface CardTexts {
  t: TFunction<"catalogue">;
  source: string;
  version: string;
  updated: string;
  noVersion: string;
  installedPlain: string;
  action: Record<InstallLabel, string>;
}

export function useCardTexts(): CardTexts {
  const { t } = useTranslation("catalogue");
  return useMemo(
    () => ({
      t,
      source: t("card.source"),
      version: t("card.version"),
      updated: t("card.updated"),
      noVersion: t("card.noVersion"),
      installedPlain: t("card.installedPlain"),
      action: {
        install: t("install.install"),
        reinstall: t("install.reinstall"),
        update: t("install.update"),
        rollback: t("install.rollback"),
        unavailable: t("install.unavailable"),
      },
    }),
    [t],
  );
}

interface Props {
  entry: CatalogueEntry;
  lang: Language;
  texts: CardTexts;
  installing: boolean;
  onOpen(app: SourceAppDTO): void;
  onInstall(entry: CatalogueEntry): void;
}

// A line of the card's facts: plain elements, not a component of its own, and one text for the
// label, so that a page of cards renders fewer parts. A value longer than the line ends in an
// ellipsis, whole in the line's title.
function fact(label: string, value: string) {
  return (
    <div className={classes.fact} title={value}>
      <span className={classes.muted}>{`${label}: `}</span>
      {value}
    </div>
  );
}

/** One app of the catalogue. */
export const AppCard = memo(function AppCard({ entry, lang, texts, installing, onOpen, onInstall }: Props) {
  const { t } = texts;
  const { app, installed, name } = entry;
  const summary = localized(app.summaryI18n, app.summary, lang);
  const category = localized(app.categoryI18n, app.category, lang);
  const latest = app.latestVersion?.version ?? "";
  const action = installLabel(app, installed);
  const ActionIcon = actionIcons[action];
  const update = hasUpdate(app, installed);
  const blocker = action === "unavailable" ? installCheck(app).blockers[0] : undefined;
  const reasonId = `app-${app.id}-unavailable`;

  return (
    <article className={classes.card} aria-label={name} data-app-id={app.id}>
      <div className={classes.head}>
        <AppIcon src={app.iconUrl} name={name} size={52} />
        <div className={classes.titles}>
          <button
            type="button"
            className={`mantine-focus-auto ${classes.name}`}
            title={name}
            onClick={() => onOpen(app)}
            aria-label={t("card.open", { name })}
          >
            {name}
          </button>
          <p className={`${classes.summary} ${classes.muted}`} title={summary || undefined}>
            {summary}
          </p>
        </div>
      </div>
      {update || installed || category ? (
        <div className={classes.badges}>
          {update ? (
            <Badge color="orange" variant="filled">
              {t("card.update", { from: installed?.version, to: latest })}
            </Badge>
          ) : installed ? (
            <Badge color="teal" variant="filled">
              {installed.version ? t("card.installed", { version: installed.version }) : texts.installedPlain}
            </Badge>
          ) : null}
          {category ? (
            <Badge color="gray" variant="outline">
              {category}
            </Badge>
          ) : null}
        </div>
      ) : null}
      <div className={classes.facts}>
        {fact(texts.source, app.sourceName)}
        {fact(texts.version, latest || texts.noVersion)}
        {fact(texts.updated, formatTime(app.updatedAt, lang))}
      </div>
      <CardAction
        variant={action === "update" ? "filled" : "light"}
        icon={ActionIcon}
        label={texts.action[action]}
        disabled={action === "unavailable" || installing}
        onClick={() => onInstall(entry)}
        aria-label={t("install.label", { action: texts.action[action], name })}
        aria-describedby={blocker ? reasonId : undefined}
      />
      {blocker && (
        <p className={`${classes.reason} ${classes.muted}`} id={reasonId} data-testid="unavailable-reason">
          {t(`unavailable.${blocker}`)}
        </p>
      )}
    </article>
  );
});
