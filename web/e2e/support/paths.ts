import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

/** web/ of this checkout. */
export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const REPO_DIR = path.resolve(WEB_DIR, "..");
export const SCREENSHOT_DIR = path.join(REPO_DIR, "build", "e2e-screenshots");

function binary(envName: string, debugPath: string): string {
  const p = process.env[envName] || path.join(REPO_DIR, "build", "debug", debugPath);
  if (!existsSync(p)) {
    throw new Error(`${p} does not exist: build it (scripts/build debug) or set ${envName}`);
  }
  return p;
}

/** The service program (ctest sets STORE_CLIENT_BIN; else the debug build of this checkout). */
export const storeClientBin = () => binary("STORE_CLIENT_BIN", "src/cmd/store-client/store-client");
/** The package-manager stand-in program. */
export const standinBin = () => binary("STORE_STANDIN_BIN", "tests/support/standin/nimbro-standin");
