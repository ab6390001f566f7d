import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { compileHints } from "../compileHints";

const HINT = "//# allFunctionsCalledOnLoad\n";
let dir = "";

afterEach(() => rm(dir, { recursive: true, force: true }));

type Chunk = { name: string; isEntry?: boolean; imports?: string[] };

// Writes the chunks as files, runs the plugin over them as the build's bundle, and reads them back.
async function build(chunks: Record<string, Chunk>): Promise<Record<string, string>> {
  dir = await mkdtemp(join(tmpdir(), "hints-"));
  const bundle: Record<string, unknown> = { "index.html": { type: "asset", fileName: "index.html" } };
  for (const [fileName, c] of Object.entries(chunks)) {
    await writeFile(join(dir, fileName), `code of ${fileName}`);
    bundle[fileName] = { type: "chunk", fileName, isEntry: false, imports: [], ...c };
  }
  const hook = compileHints("first").writeBundle as (o: { dir: string }, b: unknown) => Promise<void>;
  await hook({ dir }, bundle);
  const out: Record<string, string> = {};
  for (const fileName of Object.keys(chunks)) out[fileName] = await readFile(join(dir, fileName), "utf8");
  return out;
}

describe("compileHints", () => {
  it("marks, at their top, the main entry's scripts run at start, not the early entry's nor the lazy ones", async () => {
    const out = await build({
      "main.js": { name: "index", isEntry: true, imports: ["kit.js", "shared.js"] },
      "kit.js": { name: "kit", imports: ["runtime.js"] },
      "runtime.js": { name: "runtime" },
      "shared.js": { name: "shared", imports: ["runtime2.js"] },
      "runtime2.js": { name: "runtime2" },
      "first.js": { name: "first", isEntry: true, imports: ["shared.js"] },
      "view.js": { name: "view", imports: ["kit.js"] },
    });
    const hinted = Object.keys(out).filter((f) => out[f].startsWith(HINT));
    expect(hinted.sort()).toEqual(["kit.js", "main.js", "runtime.js"]);
    expect(out["main.js"]).toBe(HINT + "code of main.js");
  });
});
