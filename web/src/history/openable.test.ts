import { describe, expect, it } from "vitest";
import type { SourceAppDTO } from "../api/types";
import { appsByPackage, openableApp } from "./openable";

const app = (id: number, packageId: string, slug: string) => ({ id, packageId, slug }) as SourceAppDTO;

describe("openableApp", () => {
  const map = appsByPackage([
    app(1, "Com.Example.Notes", "notes"),
    app(2, "", "Weather-App"),
    app(3, "com.example.notes", "notes-copy"),
    app(4, "org.x.tool", "notes"),
  ]);

  it.each<[string | undefined, number | undefined]>([
    [" COM.EXAMPLE.NOTES ", 1], // folded; the first app in catalogue order wins over app 3
    ["weather-app", 2], // by slug when the app has no package id
    ["notes", 1], // a slug taken by an earlier app keeps that app
    ["org.x.tool", 4],
    ["unknown", undefined],
    ["", undefined], // an app without package id never matches a row without one
    [undefined, undefined],
  ])("%j -> %s", (packageId, want) => {
    expect(openableApp(map, packageId)?.id).toBe(want);
  });
});
