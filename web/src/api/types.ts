// The records the client reads from the service's answers. Members the service leaves out when
// empty are optional here.

export type I18nText = Record<string, string>;

export interface AuthUser {
  id: string;
  displayName: string;
  email?: string;
  avatarUrl?: string;
  source: string;
}

export interface ClientAuthStatusDTO {
  authenticated: boolean;
  oidcEnabled: boolean;
  user?: AuthUser;
  /** The service relays comments, outdated marks and chat for this browser (a platform device). */
  nimbroClient?: boolean;
}

export interface MirrorDTO {
  id: string;
  kind: string;
  name: string;
}

export interface SourceGroupDTO {
  name: string;
  code?: string;
}

export interface SourceCategoryDTO {
  id: number;
  name: string;
  nameI18n?: I18nText;
  slug: string;
  parentId?: number;
  sortOrder?: number;
}

export interface SourceAnnouncementDTO {
  id?: number;
  enabled: boolean;
  level: string;
  title?: string;
  body?: string;
  startsAt?: string;
  endsAt?: string;
  updatedAt?: string;
  sortOrder?: number;
  linkLabel?: string;
  linkUrl?: string;
}

export interface SourceAdDTO {
  id?: number;
  enabled: boolean;
  [key: string]: unknown;
}

export interface ClientPolicyDTO {
  minVersion?: string;
  message?: string;
}

export type AdsPreference = "unset" | "enabled" | "disabled";

export interface SourceDTO {
  id: number;
  name: string;
  url: string;
  hasPassword: boolean;
  defaultDownloadMirrorId: string;
  defaultRawMirrorId: string;
  groupCodes?: string[];
  groups?: SourceGroupDTO[];
  categories?: SourceCategoryDTO[];
  announcements?: SourceAnnouncementDTO[];
  ads?: SourceAdDTO[];
  clientPolicy?: ClientPolicyDTO;
  githubMirrors?: MirrorDTO[];
  chatAvailable: boolean;
  chatEnabled: boolean;
  adsPreference: AdsPreference;
  lastSync?: string;
  lastError?: string;
  lastErrorCode?: string;
  lastAppCount: number;
  lastInstallableCount: number;
}

/** The body of POST and PATCH sources. "password" is sent only to set or clear it. */
export interface SourceInput {
  name: string;
  url: string;
  password?: string;
  groupCodes: string[];
  chatEnabled: boolean;
  adsPreference: AdsPreference;
  defaultDownloadMirrorId: string;
  defaultRawMirrorId: string;
}

export interface VersionDTO {
  id?: number;
  version: string;
  changelog?: string;
  downloadUrl: string;
  upstreamDownloadUrl?: string;
  sha256: string;
  size: number;
  publishedAt?: string;
  createdAt?: string;
  [key: string]: unknown;
}

export interface ScreenshotDTO {
  id?: number;
  appId?: number;
  imageUrl: string;
  deviceType: string;
  sortOrder?: number;
  createdAt?: string;
  caption?: string;
}

export interface SourceAppDTO {
  id: number;
  sourceId: number;
  sourceName: string;
  externalId: number;
  packageId: string;
  name: string;
  nameI18n?: I18nText;
  slug: string;
  summary: string;
  summaryI18n?: I18nText;
  descriptionI18n?: I18nText;
  author?: string;
  homepage?: string;
  license?: string;
  minOSVersion?: string;
  categoryId?: number;
  category?: string;
  categoryI18n?: I18nText;
  iconUrl?: string;
  installProtected: boolean;
  commentsEnabled: boolean;
  outdatedMarks?: number;
  screenshots?: ScreenshotDTO[];
  latestVersion?: VersionDTO;
  versions?: VersionDTO[];
  updatedAt: string;
}

export interface Pagination {
  page: number;
  pageSize: number;
  totalItems: number;
  totalPages: number;
}

export interface AppsPage {
  apps: SourceAppDTO[];
  pagination?: Pagination;
}

export interface ClientSettingsDTO {
  clientTitle: string;
  commentDisplayName: string;
  /** The name the service writes on comments and chat while commentDisplayName is empty. */
  defaultCommentDisplayName?: string;
  defaultPageSize: number;
  autoSyncEnabled: boolean;
  autoSyncIntervalMinutes: number;
  syncOnStartup: boolean;
  installSuccessDismissSeconds: number;
  autoUpdateEnabled: boolean;
  autoUpdateIntervalMinutes: number;
  [key: string]: unknown;
}

export interface InstallHistoryDTO {
  id: number;
  sourceId?: number;
  sourceName?: string;
  packageId: string;
  appName: string;
  version?: string;
  result: string;
  sha256?: string;
  error?: string;
  createdAt: string;
  [key: string]: unknown;
}

export interface HistoryPage {
  history: InstallHistoryDTO[];
  pagination?: Pagination;
}

export interface InstalledApplicationDTO {
  appid: string;
  title: string;
  version: string;
  icon?: string;
  status?: string;
  instanceStatus?: string;
  autoUpdateEnabled: boolean;
}

export interface InstallResultDTO {
  mode?: string;
  taskId?: string;
  [key: string]: unknown;
}

export interface UpdateQueueItemDTO {
  appId?: number;
  sourceId?: number;
  sourceName?: string;
  packageId?: string;
  appName: string;
  status: string;
  [key: string]: unknown;
}

export interface UpdateQueueResultDTO {
  status: string;
  items?: UpdateQueueItemDTO[];
  error?: string;
  passwordRequired?: number;
}

export interface SyncAllResult {
  success: number;
  failed: number;
  [key: string]: unknown;
}
