import { Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { UnknownFigure } from "../components/UnknownFigure";
import classes from "./Controls.module.css";
import { MUTED } from "./muted";

function Figure({ label, value, testId }: { label: string; value: number | undefined; testId: string }) {
  return (
    <div className={classes.figure} data-testid={testId}>
      <Text size="xs" c={MUTED}>
        {label}
      </Text>
      <div className={classes.figureValue}>{value ?? <UnknownFigure />}</div>
    </div>
  );
}

interface Props {
  sources: number;
  /** None while the catalogue has not been read whole. */
  apps: number | undefined;
  updates: number | undefined;
}

/** The counts of sources, cached apps and available updates. */
export function CatalogueSummary({ sources, apps, updates }: Props) {
  const { t } = useTranslation("catalogue");
  return (
    <div className={classes.figures} role="group" aria-label={t("counts.label")}>
      <Figure label={t("counts.sources")} value={sources} testId="count-sources" />
      <Figure label={t("counts.apps")} value={apps} testId="count-apps" />
      <Figure label={t("counts.updates")} value={updates} testId="count-updates" />
    </div>
  );
}
