import i18next, { type TFunction } from "i18next";
import { beforeAll, describe, expect, it } from "vitest";
import common from "../i18n/common";
import { ApiError, UNREADABLE_ANSWER } from "./client";
import { CATALOGUE_SERVER_CODES, SERVICE_ERROR_CODES, WORDS_ONLY_CODES } from "./errorCodes";
import { describeError, errorText } from "./errorText";

const HAN = /\p{Script=Han}/u;
const texts: Record<"zh" | "en", TFunction> = {} as never;

beforeAll(async () => {
  for (const lng of ["zh", "en"] as const) {
    const i18n = i18next.createInstance();
    await i18n.init({ lng, resources: { [lng]: { common: common[lng] } }, defaultNS: "common", interpolation: { escapeValue: false } });
    texts[lng] = i18n.t;
  }
});

const SERVICE_TEXT = "Service's own words";
const every = [
  ...Object.entries(SERVICE_ERROR_CODES).flatMap(([code, statuses]) => statuses.map((status) => [code, status] as const)),
  ...CATALOGUE_SERVER_CODES.map((code) => [code, 400] as const),
];

describe.each(["zh", "en"] as const)("in %s", (lng) => {
  it("every code the service answers with, at each of its statuses, is told in the page's words", () => {
    const t = texts[lng];
    const missing: string[] = [];
    for (const [code, status] of every) {
      const { message, detail } = describeError(new ApiError(status, code, SERVICE_TEXT), t, "FALLBACK");
      const words = message !== "FALLBACK" && message !== SERVICE_TEXT && !message.includes("errors.");
      if (!words || HAN.test(message) !== (lng === "zh")) missing.push(`${code} ${status}: ${message}`);
      // The service's message follows, except where the page's words are all there is to say.
      const hidden = (WORDS_ONLY_CODES as readonly string[]).includes(code);
      expect(detail, code).toBe(hidden ? undefined : SERVICE_TEXT);
    }
    expect(missing).toEqual([]);
  });

  it("a failed sync is told by its status", () => {
    const t = texts[lng];
    const told = [401, 404, 422, 500, 502].map((status) => describeError(new ApiError(status, "SOURCE_SYNC_FAILED", SERVICE_TEXT), t, "").message);
    expect(new Set(told).size).toBe(told.length);
  });
});

describe("describeError", () => {
  it.each<[string, unknown, { message: string; detail?: string }]>([
    ["a known code", new ApiError(404, "APP_NOT_FOUND", "App not found"), { message: "找不到这个应用，它可能已不在源的目录中", detail: "App not found" }],
    ["a validation error hides the service's message", new ApiError(422, "VALIDATION_ERROR", "Source name is required"), { message: "输入内容无效，请检查后重试" }],
    ["an unknown code by its status", new ApiError(500, "SOMETHING_ELSE", "boom"), { message: "服务内部出错，请稍后再试", detail: "boom" }],
    ["no code, a plain status", new ApiError(404, "", "HTTP 404"), { message: "找不到所请求的内容", detail: "HTTP 404" }],
    ["a relayed code named like an object's own member, by its status", new ApiError(502, "constructor", "x"), { message: "服务无法从上游获得回答，请稍后再试", detail: "x" }],
    ["an unknown code and status: the view's own text", new ApiError(418, "TEAPOT", "short and stout"), { message: "FALLBACK", detail: "short and stout" }],
    ["an unreachable platform", new ApiError(502, "INSTALL_FAILED", "unavailable: connection refused"), { message: "无法连接到平台，请稍后再试。", detail: "unavailable: connection refused" }],
    ["an unreadable answer", new ApiError(200, UNREADABLE_ANSWER, ""), { message: "无法读取服务的回答" }],
    ["the network keeps the browser's words", new TypeError("Failed to fetch"), { message: "Failed to fetch" }],
    ["nothing to tell", undefined, { message: "FALLBACK" }],
  ])("%s", (_name, err, want) => {
    expect(describeError(err, texts.zh, "FALLBACK")).toEqual(want);
  });

  it("errorText puts the service's message after the page's words", () => {
    const err = new ApiError(409, "SOURCE_EXISTS", "Source URL already exists");
    expect(errorText(err, texts.zh, "")).toBe("已订阅这个地址的源（详情：Source URL already exists）");
    expect(errorText(err, texts.en, "")).toBe("A source with this address is already subscribed (details: Source URL already exists)");
    expect(errorText(new ApiError(422, "VALIDATION_ERROR", "x"), texts.en, "")).toBe("The input is not valid; check it and try again");
  });
});
