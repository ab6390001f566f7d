// The import direction of web/src. shell/ assembles the page: only the entry imports it. What the
// whole page shares (the shell's context, the notices, the view keys) is in page/, below the views
// and features that use it, and page/ imports nothing of src but itself.
import { readdirSync, readFileSync } from "node:fs";
import { posix } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ENTRY = "main.tsx";

// Every module a source names: imports and re-exports, side-effect and dynamic imports, and the
// URLs of workers and files taken from import.meta.url.
const SPECIFIERS = [
  /\bfrom\s*["']([^"']+)["']/g,
  /\bimport\s*["']([^"']+)["']/g,
  /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
  /\bnew\s+URL\s*\(\s*["']([^"']+)["']\s*,\s*import\.meta\.url/g,
];

const folderOf = (file: string) => (file.includes("/") ? file.slice(0, file.indexOf("/")) : "");

/** The refused imports of a tree (paths relative to src, "/"-separated), each as "file:line: why",
 * the line being the module name's. */
function layerViolations(files: Record<string, string>): string[] {
  const found: { file: string; at: number; why: string }[] = [];
  for (const [file, code] of Object.entries(files)) {
    const own = folderOf(file);
    for (const pattern of SPECIFIERS) {
      for (const match of code.matchAll(pattern)) {
        const spec = match[1];
        if (!spec.startsWith(".")) continue;
        const target = posix.normalize(posix.join(posix.dirname(file), spec));
        if (target.startsWith("../")) continue;
        const to = folderOf(target);
        const at = match.index;
        if (own === "page" && to !== "page") {
          found.push({ file, at, why: `imports ${spec}: page/ imports nothing of src but itself` });
        } else if (to === "shell" && own !== "shell" && file !== ENTRY) {
          found.push({ file, at, why: `imports ${spec}: only the entry imports the shell` });
        }
      }
    }
  }
  return found
    .sort((a, b) => a.file.localeCompare(b.file) || a.at - b.at)
    .map(({ file, at, why }) => `${file}:${files[file].slice(0, at).split("\n").length}: ${why}`);
}

function readTree(root: string): Record<string, string> {
  const files: Record<string, string> = {};
  for (const entry of readdirSync(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !/\.tsx?$/.test(entry.name)) continue;
    const full = posix.join(entry.parentPath.replaceAll("\\", "/"), entry.name);
    files[posix.relative(root, full)] = readFileSync(full, "utf8");
  }
  return files;
}

describe("import layers of web/src", () => {
  // A small tree that keeps the direction: the entry assembles the shell, the shell loads views
  // and reads page/, views read page/, page/ reads itself and packages.
  const tree: Record<string, string> = {
    "main.tsx": `import { App } from "./shell/App";\nimport "./app.css";`,
    "shell/App.tsx": [
      `import { useShell } from "../page/ShellContext";`,
      `import { Dock } from "./Dock";`,
      `const View = lazy(() => import("../views/View"));`,
    ].join("\n"),
    "shell/dialogs/Banner.tsx": `import { notify } from "../../page/notify";\nimport { App } from "../App";`,
    "views/View.tsx": `import { useShell } from "../page/ShellContext";\nimport shell from "../i18n/shell";`,
    "detail/Part.tsx": `import { quote } from "shell-quote";\nimport type { Shell } from "../page/types";`,
    "page/types.ts": `import type { Notify } from "./notify";`,
    "page/ShellContext.ts": `import { createContext } from "react";\nimport type { Shell } from "./types";`,
  };

  it("passes a tree that keeps the direction", () => {
    expect(layerViolations(tree)).toEqual([]);
  });

  it.each([
    ["a view", "views/View.tsx", `import { useShell } from "../shell/ShellContext";`, "views/View.tsx:3: imports ../shell/ShellContext"],
    ["a re-export", "views/View.tsx", `export { notify } from "../shell/notify";`, "views/View.tsx:3: imports ../shell/notify"],
    ["a lazy import", "detail/Part.tsx", `const App = lazy(() => import("../shell/App"));`, "detail/Part.tsx:3: imports ../shell/App"],
    ["an import over lines", "detail/Part.tsx", `import {\n  a,\n  b,\n} from "../shell/types";`, "detail/Part.tsx:6: imports ../shell/types"],
    ["a nested folder", "detail/parts/Deep.tsx", `import { useShell } from "../../shell/ShellContext";`, "detail/parts/Deep.tsx:1: imports ../../shell/ShellContext"],
    ["a top-level file that is not the entry", "firstLoad.ts", `import { MAIN_ID } from "./shell/types";`, "firstLoad.ts:1: imports ./shell/types"],
    ["a worker's URL", "api/pages.ts", `new Worker(new URL("../shell/worker.ts", import.meta.url));`, "api/pages.ts:1: imports ../shell/worker.ts"],
    ["page/ reading a view", "page/types.ts", `import type { View } from "../views/View";`, "page/types.ts:2: imports ../views/View: page/"],
    ["page/ reading the shell", "page/ShellContext.ts", `import { Dock } from "../shell/Dock";`, "page/ShellContext.ts:3: imports ../shell/Dock: page/"],
  ])("refuses %s", (_name, file, line, want) => {
    const files = { ...tree, [file]: tree[file] ? `${tree[file]}\n${line}` : line };
    const out = layerViolations(files);
    expect(out).toHaveLength(1);
    expect(out[0]).toContain(want);
  });

  it("holds for this tree", () => {
    const files = readTree(fileURLToPath(new URL("./src", import.meta.url)));
    expect(Object.keys(files)).toContain(ENTRY);
    expect(layerViolations(files)).toEqual([]);
  });
});
