// Marks the scripts that the main entry runs at start (it and what it imports statically) with V8's
// compile hint, so that the browser compiles all their functions while they arrive, on a background
// thread, instead of one by one on the page's own thread as each is first called. The scripts of
// the early entry (earlyEntry.ts) stay as they are: compiling them whole would delay its calls.
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { OutputChunk } from "rolldown";
import type { Plugin } from "vite";

// A magic comment of V8's, read at the top of a script.
const HINT = "//# allFunctionsCalledOnLoad\n";

export function compileHints(earlyEntry: string): Plugin {
  return {
    name: "compile-hints",
    apply: "build",
    // On the written files: the build puts its own first lines at the top of a chunk until then.
    async writeBundle({ dir = "" }, bundle) {
      const chunks = new Map<string, OutputChunk>();
      for (const item of Object.values(bundle)) if (item.type === "chunk") chunks.set(item.fileName, item);
      // The chunks an entry runs at start: it and what it imports statically.
      const atStart = (entry: OutputChunk) => {
        const found = new Set<string>();
        const visit = (fileName: string) => {
          if (found.has(fileName) || !chunks.has(fileName)) return;
          found.add(fileName);
          chunks.get(fileName)?.imports.forEach(visit);
        };
        visit(entry.fileName);
        return found;
      };
      const entries = [...chunks.values()].filter((c) => c.isEntry);
      const early = new Set(entries.filter((c) => c.name === earlyEntry).flatMap((c) => [...atStart(c)]));
      const hinted = new Set(entries.filter((c) => c.name !== earlyEntry).flatMap((c) => [...atStart(c)]));
      early.forEach((fileName) => hinted.delete(fileName));
      await Promise.all(
        [...hinted].map(async (fileName) => {
          const file = join(dir, fileName);
          await writeFile(file, HINT + (await readFile(file, "utf8")));
        }),
      );
    },
  };
}
