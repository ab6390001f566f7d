import { createHash } from "node:crypto";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { solidPNG } from "./png";

// A catalogue source server for the browser tests, in the test's own process: it publishes a
// catalogue document at <origin>/source/v2/index.json, serves the icons, screenshots and
// package files that its apps name, and holds comments, outdated marks and chat in memory, as
// the service's relay calls them under <origin>/api/v1/.

export type Json = Record<string, unknown>;

export interface CatalogueVersion extends Json {
  version: string;
  changelog?: string;
  downloadUrl?: string;
  sha256?: string;
  size?: number;
  publishedAt?: string;
  createdAt?: string;
}

export interface CatalogueApp extends Json {
  id: number;
  packageId: string;
  name: string;
  slug: string;
  latestVersion?: CatalogueVersion | null;
  versions?: CatalogueVersion[];
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: Record<string, string>;
}

export interface Comment {
  id: number;
  appId: string;
  parentId: number | null;
  username: string;
  userId: string;
  body: string;
  createdAt: string;
}

export interface Conversation extends Json {
  id: number;
  topic: string;
  appName: string;
  origin: string;
  peer: { displayName: string; avatarUrl: string };
  lastMessageBody: string;
  lastMessageAt: string;
  updatedAt: string;
  unreadCount: number;
}

export interface ChatMessage {
  id: number;
  conversationId: number;
  isMine: boolean;
  senderName: string;
  senderAvatarUrl: string;
  createdAt: string;
  body: string;
}

const PUBLISHER = "Publisher";
const START = Date.parse("2026-01-05T08:00:00Z");

export class CatalogueStandin {
  /** Every request the stand-in received, in order (header names in lower case). */
  readonly requests: RecordedRequest[] = [];
  readonly comments: Comment[] = [];
  /** Outdated marks per app id of the catalogue: the set of client user ids that marked it. */
  readonly outdatedMarks = new Map<string, Set<string>>();
  readonly conversations: Conversation[] = [];
  readonly messages: ChatMessage[] = [];

  private server: Server | null = null;
  private origin_ = "";
  private apps: CatalogueApp[] = [];
  private top: Json = {};
  private site: { clientPolicy?: Json; chat?: { enabled: boolean } } = {};
  private password: string | null = null;
  private seq = 0;
  private ids = 0;
  private clock = 0;
  private readonly files = new Map<string, { type: string; body: Buffer }>();
  private readonly streams = new Set<ServerResponse>();
  private readonly rewrites = new Map<string, (answer: Json) => unknown>();
  private readonly rawRewrites = new Map<string, (answer: Json) => string>();
  private readonly delays = new Map<string, number>();

  /** Listens on 127.0.0.1 at a free port. */
  async start(): Promise<void> {
    this.server = createServer((req, res) => void this.handle(req, res));
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    const { port } = this.server.address() as AddressInfo;
    this.origin_ = `http://127.0.0.1:${port}`;
  }

  async stop(): Promise<void> {
    this.endStreams();
    if (!this.server) return;
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server!.close(() => resolve()));
    this.server = null;
  }

  /** Scheme, host and port of the stand-in. */
  get origin(): string {
    return this.origin_;
  }

  /** The source URL a user types: the catalogue document's address. */
  get url(): string {
    return `${this.origin_}/source/v2/index.json`;
  }

  // ---- the catalogue document ----

  setApps(apps: CatalogueApp[]): void {
    this.apps = apps;
  }

  /** The apps as published now (the objects given to setApps). */
  get currentApps(): CatalogueApp[] {
    return this.apps;
  }

  /**
   * An app with sensible defaults: a unique id, package id, name and slug, a summary, an icon and
   * two screenshots served here as real PNGs, and a latest version 1.0.0 whose package file is
   * served here with its true SHA-256 and size. Members given in `partial` replace the defaults
   * (set "iconUrl" or "screenshots" empty to leave them out; give "latestVersion" to choose
   * the version, made with `version()`).
   */
  app(partial: Partial<CatalogueApp> = {}): CatalogueApp {
    const n = ++this.seq;
    const id = partial.id ?? n;
    const packageId = partial.packageId ?? `com.example.app${n}`;
    const name = partial.name ?? `App ${n}`;
    const latest = partial.latestVersion === undefined ? this.version(packageId, "1.0.0") : partial.latestVersion;
    return {
      id,
      packageId,
      name,
      slug: packageId,
      summary: `${name} summary`,
      descriptionI18n: { en: `${name} description`, zh: `${name} 的介绍` },
      author: "Example Author",
      homepage: "https://example.com/",
      license: "MIT",
      updatedAt: "2026-01-01T00:00:00Z",
      iconUrl: this.image(`icons/${packageId}.png`, n),
      screenshots: [1, 2].map((k) => ({
        id: id * 10 + k,
        appId: id,
        imageUrl: this.image(`screenshots/${packageId}-${k}.png`, n + k * 7, 64, 40),
        caption: `${name} screenshot ${k}`,
        deviceType: "desktop",
        sortOrder: k,
      })),
      ...partial,
      latestVersion: latest,
      versions: partial.versions ?? (latest ? [latest] : []),
    };
  }

  /**
   * A version of a package whose file the stand-in serves, with its real SHA-256 and size.
   * `partial` replaces members (e.g. downloadUrl "" for a version without a download).
   */
  version(packageId: string, version: string, partial: Partial<CatalogueVersion> = {}): CatalogueVersion {
    const body = Buffer.from(`package ${packageId} ${version}\n`.repeat(64));
    const path = `downloads/${encodeURIComponent(packageId)}/${encodeURIComponent(version)}.nmvapp`;
    this.files.set(`/${path}`, { type: "application/octet-stream", body });
    return {
      version,
      changelog: `Changes in ${version}`,
      downloadUrl: `${this.origin_}/${path}`,
      sha256: createHash("sha256").update(body).digest("hex"),
      size: body.length,
      publishedAt: "2026-01-02T00:00:00Z",
      createdAt: "2026-01-02T00:00:00Z",
      ...partial,
    };
  }

  /** Serves a PNG of one colour at `path` and returns its URL. */
  image(path: string, seed: number, width = 16, height = 16): string {
    this.files.set(`/${path}`, { type: "image/png", body: solidPNG(seed, width, height) });
    return `${this.origin_}/${path}`;
  }

  setCategories(categories: Json[]): void {
    this.top.categories = categories;
  }
  setAnnouncements(announcements: Json[]): void {
    this.top.announcements = announcements;
  }
  setAds(ads: Json[]): void {
    this.top.ads = ads;
  }
  setClientPolicy(policy: { minVersion: string; message?: string } | null): void {
    if (policy) this.site.clientPolicy = policy;
    else delete this.site.clientPolicy;
  }
  /** The mirror list ("githubMirrors"): each {id, kind "download"|"raw", name, url}. */
  setMirrors(mirrors: Json[]): void {
    this.top.githubMirrors = mirrors;
  }
  /** The groups the source reports ({name, code}) and the codes it refused. */
  setGroups(groups: Json[], invalidGroupCodes: string[] = []): void {
    this.top.groups = groups;
    this.top.invalidGroupCodes = invalidGroupCodes;
  }
  /** Whether the catalogue offers chat (site.chat.enabled). */
  setChatEnabled(enabled: boolean): void {
    this.site.chat = { enabled };
  }
  /** Further top-level members of the document. */
  setExtra(members: Json): void {
    Object.assign(this.top, members);
  }
  /** Protects the source: every answer wants this password (query "password" or X-Source-Password). */
  requireAuth(password: string | null): void {
    this.password = password;
  }

  document(): Json {
    return { schema: "v2", ...this.top, site: this.site, apps: this.apps };
  }

  // ---- comments, outdated marks, chat ----

  /** The comments of one app (its catalogue id), oldest first. */
  commentsOf(appId: number | string): Comment[] {
    return this.comments.filter((c) => c.appId === String(appId));
  }

  addComment(appId: number | string, body: string, partial: Partial<Comment> = {}): Comment {
    const c: Comment = {
      id: ++this.ids,
      appId: String(appId),
      parentId: null,
      username: "Someone else",
      userId: "nm_someone",
      body,
      createdAt: this.now(),
      ...partial,
    };
    this.comments.push(c);
    return c;
  }

  addConversation(partial: Partial<Conversation> = {}): Conversation {
    const at = this.now();
    const c: Conversation = {
      id: ++this.ids,
      topic: "",
      appName: "",
      origin: "app",
      peer: { displayName: PUBLISHER, avatarUrl: "" },
      lastMessageBody: "",
      lastMessageAt: at,
      updatedAt: at,
      unreadCount: 0,
      ...partial,
    };
    this.conversations.push(c);
    return c;
  }

  /**
   * A message from the publisher in a conversation (unread for the user), then a "chat" event on
   * every open event stream.
   */
  pushChat(conversationId: number, body: string): ChatMessage {
    const m = this.receive(conversationId, body);
    this.emit("chat", { type: "message", conversationId, messageId: m.id });
    return m;
  }

  /** A message from the publisher in a conversation (unread for the user), without an event. */
  receive(conversationId: number, body: string): ChatMessage {
    const conv = this.conversation(conversationId);
    if (!conv) throw new Error(`no conversation ${conversationId}`);
    const m = this.addMessage(conv, body, false);
    conv.unreadCount += 1;
    return m;
  }

  /** The number of chat event streams open now. */
  get openStreams(): number {
    return this.streams.size;
  }

  /** Ends every open event stream, as a source that restarts would. */
  endStreams(): void {
    for (const s of this.streams) s.end();
    this.streams.clear();
  }

  /** Sends an event on every open event stream. */
  emit(event: string, data: Json): void {
    this.emitRaw(event, JSON.stringify(data));
  }

  /** Sends an event whose data is `text` as it is (one data line per line of it). */
  emitRaw(event: string, text: string): void {
    const data = text.split("\n").map((line) => `data: ${line}`).join("\n");
    for (const s of this.streams) s.write(`event: ${event}\n${data}\n\n`);
  }

  /**
   * Changes the JSON answers of one relay route from now on, as a source of another make would
   * answer: `change` gets the answer the stand-in would give (its records stay as they are) and
   * returns the body to send instead; null goes back to the stand-in's own answers.
   */
  rewriteAnswers(method: string, path: string, change: ((answer: Json) => unknown) | null): void {
    const key = `${method} ${path}`;
    if (change) this.rewrites.set(key, change);
    else this.rewrites.delete(key);
  }

  /**
   * The same with the body's text: `change` returns the text to send as it is (for bodies that
   * JSON.stringify cannot write, such as a nesting deeper than its stack).
   */
  rewriteAnswersRaw(method: string, path: string, change: ((answer: Json) => string) | null): void {
    const key = `${method} ${path}`;
    if (change) this.rawRewrites.set(key, change);
    else this.rawRewrites.delete(key);
  }

  /**
   * Answers each request of one route `ms` later from now on, as a slow source would: the answer
   * holds the records as they were when the request came. 0 ends it.
   */
  delayAnswers(method: string, path: string, ms: number): void {
    const key = `${method} ${path}`;
    if (ms > 0) this.delays.set(key, ms);
    else this.delays.delete(key);
  }

  private rewritten(method: string, path: string, answer: Json): { text: string } {
    const raw = this.rawRewrites.get(`${method} ${path}`);
    if (raw) return { text: raw(answer) };
    const change = this.rewrites.get(`${method} ${path}`);
    return { text: JSON.stringify(change ? change(answer) : answer) };
  }

  private conversation(id: number): Conversation | undefined {
    return this.conversations.find((c) => c.id === id);
  }

  private addMessage(conv: Conversation, body: string, mine: boolean): ChatMessage {
    const m: ChatMessage = {
      id: ++this.ids,
      conversationId: conv.id,
      isMine: mine,
      senderName: mine ? "Me" : conv.peer.displayName,
      senderAvatarUrl: "",
      createdAt: this.now(),
      body,
    };
    this.messages.push(m);
    conv.lastMessageBody = body;
    conv.lastMessageAt = m.createdAt;
    conv.updatedAt = m.createdAt;
    return m;
  }

  // A clock of its own that moves one minute per event, so that order by time is stable.
  private now(): string {
    return new Date(START + ++this.clock * 60_000).toISOString();
  }

  // ---- HTTP ----

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const u = new URL(req.url ?? "/", this.origin_);
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(req.headers)) headers[k] = Array.isArray(v) ? v.join(", ") : (v ?? "");
    this.requests.push({ method: req.method ?? "GET", path: u.pathname, query: u.searchParams, headers });
    const body = await readBody(req);
    const method = req.method ?? "GET";
    // A slow source reads its records when the request comes and answers later, so that what
    // changes meanwhile is not in the answer.
    const delay = this.delays.get(`${method} ${u.pathname}`);
    const reply = (status: number, answer: Json) => {
      const text = this.rewritten(method, u.pathname, answer).text;
      if (delay) setTimeout(() => sendText(res, status, text), delay);
      else sendText(res, status, text);
    };
    try {
      this.route(method, u, headers, body, res, reply);
    } catch (err) {
      send(res, 500, { code: "STANDIN_FAILED", message: String(err) });
    }
  }

  private route(
    method: string,
    u: URL,
    headers: Record<string, string>,
    body: string,
    res: ServerResponse,
    reply: (status: number, body: Json) => void,
  ) {
    const path = u.pathname;
    const file = this.files.get(path);
    if (method === "GET" && file) {
      res.writeHead(200, { "Content-Type": file.type, "Content-Length": file.body.length });
      res.end(file.body);
      return;
    }
    const given = headers["x-source-password"] ?? u.searchParams.get("password");
    if (this.password !== null && given !== this.password) {
      reply(401, { code: "SOURCE_PASSWORD_INVALID", message: "Source password is invalid" });
      return;
    }
    if (method === "GET" && path === "/source/v2/index.json") return this.sendDocument(headers, res);
    const user = headers["x-nimbro-client-user-id"] ?? "";
    // The service sends the display name as UTF-8 bytes; Node reads header values as Latin-1.
    const name = Buffer.from(headers["x-nimbro-client-display-name"] ?? "", "latin1").toString("utf8");
    let m: RegExpMatchArray | null;
    if ((m = path.match(/^\/api\/v1\/apps\/([^/]+)\/comments$/))) {
      const appId = decodeURIComponent(m[1]);
      if (method === "GET") return reply(200, { comments: this.commentTree(appId, user) });
      if (method === "POST") {
        const input = parse(body);
        const c = this.addComment(appId, String(input.body ?? ""), {
          parentId: typeof input.parentId === "number" ? input.parentId : null,
          username: String(input.displayName || name || "User"),
          userId: user,
        });
        return reply(201, { comment: this.commentJSON(c, user) });
      }
    }
    if ((m = path.match(/^\/api\/v1\/comments\/(\d+)$/)) && method === "DELETE") {
      const i = this.comments.findIndex((c) => c.id === Number(m![1]));
      if (i < 0) return reply(404, { code: "COMMENT_NOT_FOUND", message: "Comment not found" });
      if (this.comments[i].userId !== user) return reply(403, { code: "FORBIDDEN", message: "Not your comment" });
      this.comments.splice(i, 1);
      return reply(200, { ok: true });
    }
    if ((m = path.match(/^\/api\/v1\/apps\/([^/]+)\/outdated-marks$/))) {
      const appId = decodeURIComponent(m[1]);
      const marks = this.outdatedMarks.get(appId) ?? new Set<string>();
      if (method === "POST") marks.add(user);
      else if (method === "DELETE") marks.delete(user);
      this.outdatedMarks.set(appId, marks);
      const app = this.apps.find((a) => String(a.id) === appId);
      if (app) app.outdatedMarks = marks.size;
      return reply(200, { outdatedMarks: marks.size });
    }
    if ((m = path.match(/^\/api\/v1\/apps\/([^/]+)\/chat$/)) && method === "POST") {
      const app = this.apps.find((a) => String(a.id) === decodeURIComponent(m![1]));
      const existing = this.conversations.find((c) => c.appName === (app?.name ?? "") && c.origin === "app");
      const conv = existing ?? this.addConversation({ appName: app?.name ?? "", topic: app?.name ?? "" });
      return reply(existing ? 200 : 201, { conversation: conv });
    }
    if (path === "/api/v1/chat/conversations" && method === "GET") {
      return reply(200, { conversations: this.conversations });
    }
    if (path === "/api/v1/chat/events" && method === "GET") {
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
      res.write(": connected\n\n");
      this.streams.add(res);
      res.on("close", () => this.streams.delete(res));
      return;
    }
    if ((m = path.match(/^\/api\/v1\/chat\/conversations\/(\d+)(\/messages|\/read)?$/))) {
      const conv = this.conversation(Number(m[1]));
      if (!conv) return reply(404, { code: "CONVERSATION_NOT_FOUND", message: "Conversation not found" });
      const action = m[2] ?? "";
      if (action === "/messages" && method === "GET") {
        return reply(200, { messages: this.messages.filter((x) => x.conversationId === conv.id) });
      }
      if (action === "/messages" && method === "POST") {
        return reply(201, { message: this.addMessage(conv, String(parse(body).body ?? ""), true) });
      }
      if (action === "/read" && method === "POST") {
        conv.unreadCount = 0;
        return reply(200, { ok: true });
      }
      if (action === "" && method === "DELETE") {
        this.conversations.splice(this.conversations.indexOf(conv), 1);
        return reply(200, { ok: true });
      }
    }
    reply(404, { code: "NOT_FOUND", message: `no route ${method} ${path}` });
  }

  private sendDocument(headers: Record<string, string>, res: ServerResponse) {
    const text = JSON.stringify(this.document());
    const etag = `"${createHash("sha256").update(text).digest("hex").slice(0, 32)}"`;
    if (headers["if-none-match"] === etag) {
      res.writeHead(304, { ETag: etag });
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": "application/json", ETag: etag });
    res.end(text);
  }

  private commentJSON(c: Comment, user: string): Json {
    return {
      id: c.id,
      username: c.username,
      createdAt: c.createdAt,
      body: c.body,
      canDelete: c.userId === user,
      parentId: c.parentId,
      replies: this.comments.filter((r) => r.parentId === c.id).map((r) => this.commentJSON(r, user)),
    };
  }

  private commentTree(appId: string, user: string): Json[] {
    return this.commentsOf(appId)
      .filter((c) => c.parentId === null)
      .map((c) => this.commentJSON(c, user));
  }
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const parts: Buffer[] = [];
    req.on("data", (b: Buffer) => parts.push(b));
    req.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
    req.on("error", reject);
  });
}

function parse(body: string): Json {
  try {
    const v = JSON.parse(body || "{}");
    return v && typeof v === "object" ? (v as Json) : {};
  } catch {
    return {};
  }
}

function send(res: ServerResponse, status: number, body: unknown) {
  sendText(res, status, JSON.stringify(body));
}

function sendText(res: ServerResponse, status: number, text: string) {
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}
