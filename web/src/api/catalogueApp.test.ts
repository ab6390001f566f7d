import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { QueryClient } from "@tanstack/react-query";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogueKeys, catalogueQuery, staleMarks, type CatalogueData } from "./catalogue";
import { callApp } from "./catalogueApp";
import { api } from "./client";
import type { SourceAppDTO } from "./types";

// A service on 127.0.0.1 that knows the apps of `service.apps` by their ids (a sync has given them
// new ones): the catalogue's pages, and one call about an app.
const service = {
  apps: [] as SourceAppDTO[],
  /** Answers every call about an app with this failure instead. */
  appFailure: undefined as { status: number; code: string } | undefined,
  /** Answers the catalogue's pages with this failure instead. */
  listFailure: undefined as { status: number; code: string } | undefined,
  requests: [] as string[],
};
let server: Server;

beforeAll(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    service.requests.push(url.pathname);
    const send = (status: number, body: unknown) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    };
    const fail = (f: { status: number; code: string }) => send(f.status, { error: { code: f.code, message: f.code } });
    if (url.pathname === "/api/client/v1/apps") {
      if (service.listFailure) return fail(service.listFailure);
      const pagination = { page: 1, pageSize: 100, totalItems: service.apps.length, totalPages: 1 };
      return send(200, { apps: service.apps, pagination });
    }
    const m = /^\/api\/client\/v1\/apps\/(\d+)\/comments$/.exec(url.pathname);
    if (!m) return send(404, {});
    if (service.appFailure) return fail(service.appFailure);
    if (!service.apps.some((a) => a.id === Number(m[1]))) {
      return send(404, { error: { code: "APP_NOT_FOUND", message: "App not found" } });
    }
    send(200, { comments: [], appId: Number(m[1]) });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const realFetch = globalThis.fetch;
  vi.stubGlobal("fetch", (path: string, init?: RequestInit) => realFetch(origin + path, init));
});

afterAll(async () => {
  vi.unstubAllGlobals();
  await new Promise((resolve) => server.close(resolve));
});

function app(id: number, sourceId: number, packageId: string): SourceAppDTO {
  return { id, sourceId, packageId, name: packageId } as SourceAppDTO;
}

let client: QueryClient;
let stopLoader: () => void;

beforeEach(() => {
  client = new QueryClient();
  // The shell's loader: a stale mark starts a catalogue load.
  stopLoader = staleMarks.subscribe(() => {
    client.fetchQuery({ ...catalogueQuery, staleTime: 0 }).catch(() => undefined);
  });
  Object.assign(service, { apps: [], appFailure: undefined, listFailure: undefined, requests: [] });
});

afterEach(async () => {
  stopLoader();
  await client.cancelQueries();
  client.clear();
});

/** The page's catalogue as loaded before the sync. */
function pageHolds(apps: SourceAppDTO[]) {
  client.setQueryData<CatalogueData>(catalogueKeys.list, { apps, complete: true, mark: staleMarks.current() });
}

const comments = (a: SourceAppDTO) => api.get<{ appId: number }>(`/apps/${a.id}/comments`);

describe("callApp", () => {
  it("meeting APP_NOT_FOUND, loads the catalogue and calls again for the app's new id", async () => {
    pageHolds([app(1, 1, "com.example.notes")]);
    // The sync stored the apps afresh; another source has the same package.
    service.apps = [app(5, 2, "com.example.notes"), app(6, 1, "com.example.notes")];
    const made: number[] = [];
    const answer = await callApp(client, app(1, 1, "com.example.notes"), (a) => {
      made.push(a.id);
      return comments(a);
    });
    expect(answer.appId).toBe(6);
    expect(made).toEqual([1, 6]);
    expect(service.requests).toEqual(["/api/client/v1/apps/1/comments", "/api/client/v1/apps", "/api/client/v1/apps/6/comments"]);
    expect(client.getQueryData<CatalogueData>(catalogueKeys.list)?.apps.map((a) => a.id)).toEqual([5, 6]);

    // A later call with the app as the page had it uses the id the catalogue holds now.
    service.requests = [];
    await callApp(client, app(1, 1, "com.example.notes"), comments);
    expect(service.requests).toEqual(["/api/client/v1/apps/6/comments"]);
  });

  it.each<[string, Partial<typeof service>, string, string[]]>([
    [
      "an app the new catalogue lacks is gone",
      { apps: [app(5, 2, "com.example.notes")] },
      "APP_NOT_FOUND",
      ["/api/client/v1/apps/1/comments", "/api/client/v1/apps"],
    ],
    [
      "another failure is the call's, without a catalogue load",
      { appFailure: { status: 502, code: "COMMENTS_UNAVAILABLE" } },
      "COMMENTS_UNAVAILABLE",
      ["/api/client/v1/apps/1/comments"],
    ],
    [
      "a failing catalogue load fails the call with its failure",
      { listFailure: { status: 500, code: "APP_LIST_FAILED" } },
      "APP_LIST_FAILED",
      ["/api/client/v1/apps/1/comments", "/api/client/v1/apps"],
    ],
  ])("%s", async (_name, state, code, requests) => {
    pageHolds([app(1, 1, "com.example.notes")]);
    Object.assign(service, state);
    await expect(callApp(client, app(1, 1, "com.example.notes"), comments)).rejects.toMatchObject({ code });
    expect(service.requests).toEqual(requests);
  });
});
