import { lazy } from "react";

// The options dialog and the activity panel are chunks of their own, fetched on first use.
export const InstallOptionsDialog = lazy(() => import("./InstallOptionsDialog"));
export const InstallActivityPanel = lazy(() => import("./InstallActivityPanel"));
