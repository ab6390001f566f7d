// One install through the platform's package manager, made for the app as the catalogue holds it
// now (callApp): `body` gives the request for the app under its current id.
import type { QueryClient } from "@tanstack/react-query";
import type { InstallBody } from "../rules/install";
import { callApp } from "./catalogueApp";
import { api } from "./client";
import type { InstallResultDTO, SourceAppDTO } from "./types";

export const installApp = (client: QueryClient, app: SourceAppDTO, body: (app: SourceAppDTO) => InstallBody) =>
  callApp(client, app, (a) => api.post<InstallResultDTO>("/install", body(a)));
