// One install through the platform's package manager.
import { api } from "./client";
import type { InstallResultDTO } from "./types";
import type { InstallBody } from "../rules/install";

export const installApp = (body: InstallBody) => api.post<InstallResultDTO>("/install", body);
