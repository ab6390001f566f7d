import type { ErrorDescription } from "../api/errorText";
import type { MirrorDTO, SourceAppDTO, VersionDTO } from "../api/types";
import type { InstallOptions, InstallOutcome, InstallStage } from "../rules/install";

/** One install attempt as the activity panel shows it. */
export interface InstallActivity {
  /** Grows with every attempt, so that a late answer of an older one is dropped. */
  attempt: number;
  app: SourceAppDTO;
  version: VersionDTO;
  options: InstallOptions;
  stage: InstallStage;
  status: "running" | "success" | "failed";
  outcome?: InstallOutcome;
  /** What failed, in the page's language, with any technical text as its details. */
  failure?: ErrorDescription;
}

/** The options dialog's question: for this app and version, these mirrors. */
export interface InstallQuestion {
  app: SourceAppDTO;
  version: VersionDTO;
  choices: MirrorDTO[];
  preselectedMirror: string;
  options: InstallOptions;
}

/** What the activity panel offers, wherever it is shown. */
export interface ActivityActions {
  retry(): void;
  openHistory(): void;
  dismiss(): void;
}
