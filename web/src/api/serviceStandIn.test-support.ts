// What the api layer's tests share: a stand-in of the service on 127.0.0.1 that the page's calls
// reach, and the page's query client with the shell's catalogue loader. Each registers the hooks
// of the test file that calls it.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { QueryClient } from "@tanstack/react-query";
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { catalogueKeys, catalogueQuery, staleMarks, type CatalogueData } from "./catalogue";
import type { SourceAppDTO } from "./types";

export interface Answer {
  /** Answers with this status and the JSON of `body`. */
  send(status: number, body: unknown): void;
  /** Answers with the service's error body of this code. */
  fail(failure: { status: number; code: string }): void;
}

/**
 * Serves the page's calls with `handle` for the whole file. `handle` gets the path, the parsed
 * JSON body (undefined without one) and the answer.
 */
export function serveCalls(
  handle: (call: { method: string; path: string; body: unknown }, answer: Answer) => void,
): void {
  let server: Server;
  const serve = (req: IncomingMessage, res: ServerResponse) => {
    const send = (status: number, body: unknown) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    };
    const fail = (f: { status: number; code: string }) =>
      send(f.status, { error: { code: f.code, message: f.code } });
    let text = "";
    req.on("data", (chunk) => (text += chunk));
    req.on("end", () => {
      const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
      const body = text === "" ? undefined : (JSON.parse(text) as unknown);
      handle({ method: req.method ?? "GET", path, body }, { send, fail });
    });
  };
  beforeAll(async () => {
    server = createServer(serve);
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    const realFetch = globalThis.fetch;
    vi.stubGlobal("fetch", (path: string, init?: RequestInit) => realFetch(origin + path, init));
  });
  afterAll(async () => {
    vi.unstubAllGlobals();
    await new Promise((resolve) => server.close(resolve));
  });
}

/** The catalogue's pages as the service answers them: all of `apps` on page 1. */
export const cataloguePage = (apps: SourceAppDTO[]) => ({
  apps,
  pagination: { page: 1, pageSize: 100, totalItems: apps.length, totalPages: 1 },
});

/**
 * A fresh query client for each test, whose stale marks start catalogue loads as the shell's
 * loader does. `pageHolds` sets the catalogue the page loaded before a sync.
 */
export function pageClient() {
  const page = { client: new QueryClient(), stopLoader: () => {} };
  beforeEach(() => {
    page.client = new QueryClient();
    const unsubscribe = staleMarks.subscribe(() => {
      page.client.fetchQuery({ ...catalogueQuery, staleTime: 0 }).catch(() => undefined);
    });
    page.stopLoader = () => void unsubscribe();
  });
  afterEach(async () => {
    page.stopLoader();
    await page.client.cancelQueries();
    page.client.clear();
  });
  return {
    client: () => page.client,
    pageHolds(apps: SourceAppDTO[]) {
      page.client.setQueryData<CatalogueData>(catalogueKeys.list, {
        apps,
        complete: true,
        mark: staleMarks.current(),
      });
    },
  };
}
