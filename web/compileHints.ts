// Marks the scripts that the page runs at start (the entries and what they import statically) with
// V8's compile hint, so that the browser compiles all their functions while they arrive, on a
// background thread, instead of one by one on the page's own thread as each is first called.
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { OutputChunk } from "rolldown";
import type { Plugin } from "vite";

// A magic comment of V8's, read at the top of a script.
const HINT = "//# allFunctionsCalledOnLoad\n";

export function compileHints(): Plugin {
  return {
    name: "compile-hints",
    apply: "build",
    // On the written files: the build puts its own first lines at the top of a chunk until then.
    async writeBundle({ dir = "" }, bundle) {
      const chunks = new Map<string, OutputChunk>();
      for (const item of Object.values(bundle)) if (item.type === "chunk") chunks.set(item.fileName, item);
      const atStart = new Set<string>();
      const visit = (fileName: string) => {
        if (atStart.has(fileName) || !chunks.has(fileName)) return;
        atStart.add(fileName);
        chunks.get(fileName)?.imports.forEach(visit);
      };
      for (const chunk of chunks.values()) if (chunk.isEntry) visit(chunk.fileName);
      await Promise.all(
        [...atStart].map(async (fileName) => {
          const file = join(dir, fileName);
          await writeFile(file, HINT + (await readFile(file, "utf8")));
        }),
      );
    },
  };
}
