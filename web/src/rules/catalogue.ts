import type { InstalledApplicationDTO, SourceAppDTO, SourceDTO } from "../api/types";
import type { Language } from "../i18n/language";
import { installCheck } from "./install";
import { localized } from "./localize";
import { compareVersions, naturalCompare } from "./version";

// The Install view's rules: search tokens, status classes, sort orders, categories and paging,
// all computed in the browser over the cached catalogue.

export const STATUS_CLASSES = ["updates", "installable", "installed", "incomplete"] as const;
export type StatusClass = (typeof STATUS_CLASSES)[number];

export const SORT_KEYS = ["default", "recent", "name", "source"] as const;
export type SortKey = (typeof SORT_KEYS)[number];

export const PAGE_SIZES = [12, 24, 48, 96, 100] as const;

/** Identifiers are compared trimmed and lower-cased. */
export function fold(value: string | undefined): string {
  return (value ?? "").trim().toLowerCase();
}

/** What names a cached app across catalogue saves: each save gives it a new id. */
export type AppIdentity = Pick<SourceAppDTO, "sourceId" | "packageId">;

/** The two name one app: the same package of the same source (a source holds a package once). */
export function sameApp(a: AppIdentity, b: AppIdentity): boolean {
  return a.sourceId === b.sourceId && a.packageId === b.packageId;
}

// ---- Search tokens ----
//
// A token is "source:<name>", "status:<class>" (either negated with a leading "-") or any other
// text, which is a keyword. Positive tokens of one key combine as "is any of", negated ones as
// "is none of"; keywords and the different keys all have to match.

export type Token =
  | { kind: "keyword"; text: string }
  | { kind: "source"; negated: boolean; value: string }
  | { kind: "status"; negated: boolean; value: StatusClass };

const TOKEN_RE = /^(-?)(source|status):(.*)$/i;

export function parseToken(raw: string): Token | undefined {
  const text = raw.trim();
  if (text === "") return undefined;
  const m = TOKEN_RE.exec(text);
  if (m) {
    const negated = m[1] === "-";
    const key = m[2].toLowerCase();
    const value = m[3].trim();
    if (key === "source" && value !== "") return { kind: "source", negated, value };
    const status = value.toLowerCase() as StatusClass;
    if (key === "status" && STATUS_CLASSES.includes(status)) {
      return { kind: "status", negated, value: status };
    }
  }
  return { kind: "keyword", text };
}

export function formatToken(token: Token): string {
  if (token.kind === "keyword") return token.text;
  return `${token.negated ? "-" : ""}${token.kind}:${token.value}`;
}

/** Tokens in their canonical form, blanks and repeats dropped, first occurrence first. */
export function normalizeTokens(raw: string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const r of raw) {
    const token = parseToken(r);
    if (!token) continue;
    const text = formatToken(token);
    if (seen.has(text.toLowerCase())) continue;
    seen.add(text.toLowerCase());
    out.push(text);
  }
  return out;
}

/**
 * The text still being typed in the search field counts as a keyword, unless it is a source or
 * status token in the making.
 */
export function pendingKeyword(search: string): string | undefined {
  const text = search.trim();
  if (text === "") return undefined;
  const lower = text.toLowerCase().replace(/^-/, "");
  if (lower === "" || lower.startsWith("source:") || lower.startsWith("status:")) return undefined;
  return text;
}

export interface CatalogueQuery {
  keywords: string[];
  sourceAny: string[];
  sourceNone: string[];
  statusAny: StatusClass[];
  statusNone: StatusClass[];
}

export function parseQuery(tokens: string[], search = ""): CatalogueQuery {
  const q: CatalogueQuery = { keywords: [], sourceAny: [], sourceNone: [], statusAny: [], statusNone: [] };
  const pending = pendingKeyword(search);
  for (const raw of pending === undefined ? tokens : [...tokens, pending]) {
    const token = parseToken(raw);
    if (!token) continue;
    if (token.kind === "keyword") q.keywords.push(token.text.toLowerCase());
    else if (token.kind === "source") (token.negated ? q.sourceNone : q.sourceAny).push(fold(token.value));
    else (token.negated ? q.statusNone : q.statusAny).push(token.value);
  }
  return q;
}

// ---- Installed apps and status classes ----

/** Installed apps by folded "appid"; the first one of an id wins. */
export function installedIndex(installed: InstalledApplicationDTO[]): Map<string, InstalledApplicationDTO> {
  const index = new Map<string, InstalledApplicationDTO>();
  for (const app of installed) {
    const key = fold(app.appid);
    if (key !== "" && !index.has(key)) index.set(key, app);
  }
  return index;
}

/** The installed app of a cached app: its package id, else its slug, equals the installed appid. */
export function matchInstalled(
  app: SourceAppDTO,
  index: Map<string, InstalledApplicationDTO>,
): InstalledApplicationDTO | undefined {
  if (index.size === 0) return undefined;
  for (const key of [fold(app.packageId), fold(app.slug)]) {
    const hit = key === "" ? undefined : index.get(key);
    if (hit) return hit;
  }
  return undefined;
}

/** Both versions are present and the installed one is lower than the app's latest. */
export function hasUpdate(app: SourceAppDTO, installed: InstalledApplicationDTO | undefined): boolean {
  const current = (installed?.version ?? "").trim();
  const latest = (app.latestVersion?.version ?? "").trim();
  return current !== "" && latest !== "" && compareVersions(current, latest) < 0;
}

/** The service will install the latest version when the page asks for it (installCheck). */
export function isInstallable(app: SourceAppDTO): boolean {
  return installCheck(app).blockers.length === 0;
}

export function statusClasses(app: SourceAppDTO, installed: InstalledApplicationDTO | undefined): Set<StatusClass> {
  const classes = new Set<StatusClass>();
  const latest = app.latestVersion;
  if (installed) classes.add("installed");
  if (hasUpdate(app, installed)) classes.add("updates");
  if (isInstallable(app)) classes.add("installable");
  if (!isInstallable(app) || !(latest?.sha256 ?? "").trim() || !(latest?.size && latest.size > 0)) {
    classes.add("incomplete");
  }
  return classes;
}

/**
 * The available updates: each installed app is matched with the first cached app, in catalogue
 * order, whose package id or slug equals its appid, and counts when that app's latest version is
 * higher than the installed one.
 */
export function countUpdates(apps: SourceAppDTO[], installed: InstalledApplicationDTO[]): number {
  const first = new Map<string, SourceAppDTO>();
  for (const app of apps) {
    for (const key of [fold(app.packageId), fold(app.slug)]) {
      if (key !== "" && !first.has(key)) first.set(key, app);
    }
  }
  return installed.filter((i) => {
    const app = first.get(fold(i.appid));
    return app !== undefined && hasUpdate(app, i);
  }).length;
}

export type InstallLabel = "install" | "reinstall" | "update" | "rollback" | "unavailable";

/** The install button of an app: a latest version lower than the installed one is a rollback. */
export function installLabel(app: SourceAppDTO, installed: InstalledApplicationDTO | undefined): InstallLabel {
  if (!isInstallable(app)) return "unavailable";
  if (hasUpdate(app, installed)) return "update";
  if (!installed) return "install";
  const current = (installed.version ?? "").trim();
  const latest = (app.latestVersion?.version ?? "").trim();
  return current !== "" && latest !== "" && compareVersions(latest, current) < 0 ? "rollback" : "reinstall";
}

// ---- Entries: what filtering and sorting read of each app ----

export interface CatalogueEntry {
  readonly app: SourceAppDTO;
  /** The localised name shown on the card and used by the name order. */
  readonly name: string;
  readonly installed: InstalledApplicationDTO | undefined;
  /** The searchable texts joined and lower-cased. */
  readonly text: string;
  readonly classes: Set<StatusClass>;
}

// What only a search reads (the texts and the status classes) is worked out on its first read:
// the page shows the catalogue without searching it first.
class Entry implements CatalogueEntry {
  #text: string | undefined;
  #classes: Set<StatusClass> | undefined;

  constructor(
    readonly app: SourceAppDTO,
    readonly name: string,
    readonly installed: InstalledApplicationDTO | undefined,
    private readonly lang: Language,
  ) {}

  get text(): string {
    return (this.#text ??= searchText(this.app, this.lang));
  }

  get classes(): Set<StatusClass> {
    return (this.#classes ??= statusClasses(this.app, this.installed));
  }
}

export function searchText(app: SourceAppDTO, lang: Language): string {
  return [
    app.name,
    localized(app.nameI18n, app.name, lang),
    app.summary,
    localized(app.summaryI18n, app.summary, lang),
    localized(app.descriptionI18n, "", lang),
    app.category,
    localized(app.categoryI18n, app.category, lang),
    app.sourceName,
    app.packageId,
    app.slug,
    app.latestVersion?.version,
  ]
    .filter((s) => s)
    .join("\n")
    .toLowerCase();
}

/**
 * Makes the entries of one installed list and language, each app's entry once: a catalogue that
 * grows page by page costs each app's entry only when it arrives, and unchanged apps keep their
 * entries (so their cards need no new render).
 */
export function entryMaker(
  installed: InstalledApplicationDTO[],
  lang: Language,
): (app: SourceAppDTO) => CatalogueEntry {
  const index = installedIndex(installed);
  const made = new WeakMap<SourceAppDTO, CatalogueEntry>();
  return (app) => {
    let entry = made.get(app);
    if (!entry) {
      entry = new Entry(app, localized(app.nameI18n, app.name, lang), matchInstalled(app, index), lang);
      made.set(app, entry);
    }
    return entry;
  };
}

export function catalogueEntries(
  apps: SourceAppDTO[],
  installed: InstalledApplicationDTO[],
  lang: Language,
): CatalogueEntry[] {
  return apps.map(entryMaker(installed, lang));
}

export function matchesQuery(entry: CatalogueEntry, q: CatalogueQuery): boolean {
  if (!q.keywords.every((k) => entry.text.includes(k))) return false;
  if (q.sourceAny.length > 0 || q.sourceNone.length > 0) {
    const source = fold(entry.app.sourceName);
    if (q.sourceAny.length > 0 && !q.sourceAny.includes(source)) return false;
    if (q.sourceNone.includes(source)) return false;
  }
  if (q.statusAny.length > 0 && !q.statusAny.some((s) => entry.classes.has(s))) return false;
  if (q.statusNone.some((s) => entry.classes.has(s))) return false;
  return true;
}

// ---- Sort orders ----

function recentTime(app: SourceAppDTO): number {
  const v = app.latestVersion;
  for (const t of [v?.publishedAt, v?.createdAt, app.updatedAt]) {
    const ms = t ? Date.parse(t) : NaN;
    if (!Number.isNaN(ms)) return ms;
  }
  return -Infinity;
}

const byName = (a: CatalogueEntry, b: CatalogueEntry) => naturalCompare(a.name, b.name);

/** A new list in the chosen order; "default" keeps the answers' order. */
export function sortEntries(entries: CatalogueEntry[], key: SortKey): CatalogueEntry[] {
  const list = [...entries];
  if (key === "name") list.sort(byName);
  if (key === "source") {
    list.sort((a, b) => naturalCompare(a.app.sourceName, b.app.sourceName) || byName(a, b));
  }
  if (key === "recent") {
    const times = new Map(list.map((e) => [e, recentTime(e.app)]));
    list.sort((a, b) => {
      const ta = times.get(a)!;
      const tb = times.get(b)!;
      return ta === tb ? byName(a, b) : tb > ta ? 1 : -1;
    });
  }
  return list;
}

// ---- Categories ----

export interface CategoryNode {
  key: string;
  label: string;
  count: number;
  children: CategoryNode[];
}

interface Membership {
  /** Keys of the category nodes that an app belongs to (a child's app belongs to its parent too). */
  of(app: SourceAppDTO): string[];
}

export interface Categories extends Membership {
  /** "tree" from the sources' categories, "list" of the apps' category names, or "none". */
  mode: "tree" | "list" | "none";
  nodes: CategoryNode[];
}

const treeKey = (sourceId: number, categoryId: number) => `c:${sourceId}:${categoryId}`;
const listKey = (name: string) => `n:${name}`;

function bySortOrder(a: { sortOrder?: number; label: string; id: number }, b: typeof a): number {
  return (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || naturalCompare(a.label, b.label) || a.id - b.id;
}

function sourceTree(sources: SourceDTO[], lang: Language) {
  const carrying = sources.filter((s) => (s.categories ?? []).length > 0);
  const prefix = carrying.length > 1;
  const nodes: (CategoryNode & { sourceId: number; categoryId: number })[] = [];
  // An app's (source, category) to the keys of its node and of that node's parent.
  const owners = new Map<string, string[]>();
  for (const source of carrying) {
    const list = source.categories ?? [];
    const byId = new Map(list.map((c) => [c.id, c]));
    // A category is a child only when its parent exists and is top-level itself; any other
    // category moves to the top, so the tree has at most two levels.
    const parentOf = (c: (typeof list)[number]) => {
      const parent = c.parentId === undefined ? undefined : byId.get(c.parentId);
      if (!parent) return undefined;
      const grand = parent.parentId === undefined ? undefined : byId.get(parent.parentId);
      return grand ? undefined : parent;
    };
    const labelled = list.map((c) => ({ ...c, label: localized(c.nameI18n, c.name, lang) }));
    const tops = labelled.filter((c) => !parentOf(c)).sort(bySortOrder);
    for (const top of tops) {
      const key = treeKey(source.id, top.id);
      const children = labelled
        .filter((c) => parentOf(c)?.id === top.id)
        .sort(bySortOrder)
        .map((c) => {
          const childKey = treeKey(source.id, c.id);
          owners.set(childKey, [childKey, key]);
          return { key: childKey, label: c.label, count: 0, children: [] };
        });
      owners.set(key, [key]);
      nodes.push({
        key,
        label: prefix ? `${source.name} / ${top.label}` : top.label,
        count: 0,
        children,
        sourceId: source.id,
        categoryId: top.id,
      });
    }
  }
  const of = (app: SourceAppDTO) =>
    app.categoryId === undefined ? [] : (owners.get(treeKey(app.sourceId, app.categoryId)) ?? []);
  return { nodes, of };
}

function nameList(apps: SourceAppDTO[], lang: Language) {
  const labels = new Map<string, string>();
  for (const app of apps) {
    const name = (app.category ?? "").trim();
    if (name !== "" && !labels.has(name)) labels.set(name, localized(app.categoryI18n, name, lang));
  }
  const nodes: CategoryNode[] = [...labels].map(([name, label]) => ({
    key: listKey(name),
    label,
    count: 0,
    children: [],
  }));
  const of = (app: SourceAppDTO) => {
    const name = (app.category ?? "").trim();
    return name === "" ? [] : [listKey(name)];
  };
  return { nodes, of };
}

/**
 * The category choices: a tree of at most two levels over the sources' categories when any
 * source carries some (top-level names prefixed with the source's name when more than one
 * does), else the apps' category names; each with the number of apps it includes.
 */
export function buildCategories(sources: SourceDTO[], apps: SourceAppDTO[], lang: Language): Categories {
  const fromSources = sources.some((s) => (s.categories ?? []).length > 0);
  const { nodes, of } = fromSources ? sourceTree(sources, lang) : nameList(apps, lang);
  const counts = new Map<string, number>();
  for (const app of apps) for (const key of of(app)) counts.set(key, (counts.get(key) ?? 0) + 1);
  const withCounts = (n: CategoryNode): CategoryNode => ({
    key: n.key,
    label: n.label,
    count: counts.get(n.key) ?? 0,
    children: n.children.map(withCounts),
  });
  let result = nodes.map(withCounts);
  if (!fromSources) {
    result = result.sort((a, b) => b.count - a.count || naturalCompare(a.label, b.label));
  }
  return { mode: fromSources ? "tree" : result.length > 0 ? "list" : "none", nodes: result, of };
}

/** The chosen category when it still exists, else none (all apps). */
export function effectiveCategory(categories: Categories, key: string | undefined): string | undefined {
  if (key === undefined) return undefined;
  const exists = categories.nodes.some((n) => n.key === key || n.children.some((c) => c.key === key));
  return exists ? key : undefined;
}

// ---- Paging ----

export interface PageSlice<T> {
  items: T[];
  /** The page shown: the asked one, kept within 1 and the page count. */
  page: number;
  pageCount: number;
}

export function pageSlice<T>(list: T[], page: number, pageSize: number): PageSlice<T> {
  const size = Math.max(1, Math.floor(pageSize) || 1);
  const pageCount = Math.max(1, Math.ceil(list.length / size));
  const shown = Math.min(Math.max(1, Math.floor(page) || 1), pageCount);
  return { items: list.slice((shown - 1) * size, shown * size), page: shown, pageCount };
}

/** The page sizes offered: the fixed ones, and the settings' size when it is another. */
export function pageSizeChoices(settingsSize: number): number[] {
  const sizes: number[] = [...PAGE_SIZES];
  if (Number.isInteger(settingsSize) && settingsSize > 0 && !sizes.includes(settingsSize)) {
    sizes.push(settingsSize);
    sizes.sort((a, b) => a - b);
  }
  return sizes;
}
