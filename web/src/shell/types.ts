import type { AppConfig } from "../config";
import type {
  ClientAuthStatusDTO,
  ClientSettingsDTO,
  HistoryPage,
  InstalledApplicationDTO,
  SourceAppDTO,
  SourceDTO,
} from "../api/types";

export const VIEWS = ["install", "installed", "messages", "sources", "history", "settings"] as const;
export type ViewKey = (typeof VIEWS)[number];

export type LoadStatus = "idle" | "loading" | "loaded" | "failed";

export interface Notify {
  info(message: string): void;
  success(message: string): void;
  /** Error notices stay until dismissed. */
  error(message: string): void;
}

/** What the shell holds and offers to every view. */
export interface Shell {
  config: AppConfig;
  auth: ClientAuthStatusDTO | undefined;
  signInRequired: boolean;
  /** A load that is not silent is running: the main area shows placeholders. */
  loading: boolean;

  sources: SourceDTO[];
  sourcesLoaded: boolean;
  settings: ClientSettingsDTO;
  settingsLoaded: boolean;

  catalogue: SourceAppDTO[];
  catalogueStatus: LoadStatus;
  catalogueError: unknown;

  installed: InstalledApplicationDTO[];
  installedStatus: LoadStatus;
  installedError: unknown;

  history: HistoryPage;
  historyError: unknown;

  view: ViewKey;
  navigate(view: ViewKey): void;
  /** The cached app shown on the detail page, until it is closed. */
  openedAppId: number | undefined;
  openApp(appId: number): void;
  closeApp(): void;
  /** The page title: the settings' client title, else the store name. */
  title: string;
  hasChat: boolean;

  /** Auth, then sources and settings, then installed and history page 1. */
  fullLoad(options?: { silent?: boolean }): Promise<void>;
  loadInstalled(options?: { quiet?: boolean }): Promise<void>;
  loadHistory(page: number, pageSize?: number): Promise<void>;
  loadSettings(): Promise<void>;
  setSettings(settings: Partial<ClientSettingsDTO>): void;
  /**
   * Marks the catalogue stale; it is loaded again while a view that shows it is open, or at once
   * with `now` (after an update run).
   */
  reloadCatalogue(options?: { now?: boolean }): void;
  /** Replaces one cached app (after a comment or an outdated mark). */
  replaceApp(app: SourceAppDTO): void;
  notify: Notify;
}
