import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiCall, UNREADABLE_ANSWER } from "./client";

function answer(status: number, text: string) {
  vi.stubGlobal("fetch", async () => new Response(text, { status }));
}

describe("apiCall failures", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each<[string, number, string, string, string]>([
    ["the service's error body", 500, '{"error":{"code":"SETTING_SAVE_FAILED","message":"Could not save settings"}}', "SETTING_SAVE_FAILED", "Could not save settings"],
    ["an empty body", 502, "", "", "HTTP 502"],
    ["text that is no JSON", 503, "<html>busy</html>", "", "HTTP 503"],
    ["an error without message", 404, '{"error":{"code":"APP_NOT_FOUND"}}', "APP_NOT_FOUND", "HTTP 404"],
  ])("%s", async (_name, status, text, code, message) => {
    answer(status, text);
    const err = await apiCall("GET", "/x").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status, code, message });
  });

  it("a success that is no JSON fails as unreadable; an empty one is {}", async () => {
    answer(200, "not json");
    await expect(apiCall("GET", "/x")).rejects.toMatchObject({ code: UNREADABLE_ANSWER });
    answer(200, "");
    await expect(apiCall("GET", "/x")).resolves.toEqual({});
  });
});
