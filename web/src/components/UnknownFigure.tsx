import { VisuallyHidden } from "@mantine/core";
import { useTranslation } from "react-i18next";

/** A count that is not known (its list was not read): a dash, named for assistive technology. */
export function UnknownFigure() {
  const { t } = useTranslation();
  return (
    <span title={t("common:unknownFigure")} data-testid="unknown-figure">
      <span aria-hidden>–</span>
      <VisuallyHidden>{t("common:unknownFigure")}</VisuallyHidden>
    </span>
  );
}
