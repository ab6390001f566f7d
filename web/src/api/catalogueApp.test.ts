import { beforeEach, describe, expect, it } from "vitest";
import { catalogueKeys, type CatalogueData } from "./catalogue";
import { callApp } from "./catalogueApp";
import { api } from "./client";
import { cataloguePage, pageClient, serveCalls } from "./serviceStandIn.test-support";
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

serveCalls(({ path }, { send, fail }) => {
  service.requests.push(path);
  if (path === "/api/client/v1/apps") {
    if (service.listFailure) return fail(service.listFailure);
    return send(200, cataloguePage(service.apps));
  }
  const m = /^\/api\/client\/v1\/apps\/(\d+)\/comments$/.exec(path);
  if (!m) return send(404, {});
  if (service.appFailure) return fail(service.appFailure);
  if (!service.apps.some((a) => a.id === Number(m[1]))) {
    return send(404, { error: { code: "APP_NOT_FOUND", message: "App not found" } });
  }
  send(200, { comments: [], appId: Number(m[1]) });
});

function app(id: number, sourceId: number, packageId: string): SourceAppDTO {
  return { id, sourceId, packageId, name: packageId } as SourceAppDTO;
}

const page = pageClient();
const { pageHolds } = page;

beforeEach(() => {
  Object.assign(service, { apps: [], appFailure: undefined, listFailure: undefined, requests: [] });
});

const comments = (a: SourceAppDTO) => api.get<{ appId: number }>(`/apps/${a.id}/comments`);

describe("callApp", () => {
  it("meeting APP_NOT_FOUND, loads the catalogue and calls again for the app's new id", async () => {
    pageHolds([app(1, 1, "com.example.notes")]);
    // The sync stored the apps afresh; another source has the same package.
    service.apps = [app(5, 2, "com.example.notes"), app(6, 1, "com.example.notes")];
    const made: number[] = [];
    const answer = await callApp(page.client(), app(1, 1, "com.example.notes"), (a) => {
      made.push(a.id);
      return comments(a);
    });
    expect(answer.appId).toBe(6);
    expect(made).toEqual([1, 6]);
    expect(service.requests).toEqual(["/api/client/v1/apps/1/comments", "/api/client/v1/apps", "/api/client/v1/apps/6/comments"]);
    expect(page.client().getQueryData<CatalogueData>(catalogueKeys.list)?.apps.map((a) => a.id)).toEqual([5, 6]);

    // A later call with the app as the page had it uses the id the catalogue holds now.
    service.requests = [];
    await callApp(page.client(), app(1, 1, "com.example.notes"), comments);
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
    await expect(callApp(page.client(), app(1, 1, "com.example.notes"), comments)).rejects.toMatchObject({ code });
    expect(service.requests).toEqual(requests);
  });
});
