// Puts a second entry of the build into the page as a module script of its own: its module graph
// is small, so it runs as soon as its code has arrived, while the main script's much larger code is
// still being compiled. The main script imports the same module and so shares its instance.
import type { Plugin } from "vite";

export function earlyEntry(name: string): Plugin {
  return {
    name: "early-entry",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find((c) => c.type === "chunk" && c.isEntry && c.name === name);
        if (!chunk) throw new Error(`the build has no entry "${name}"`);
        // At the end of the head: after the configuration script, which the parser runs first.
        const attrs = { type: "module", async: true, crossorigin: true, src: `/${chunk.fileName}` };
        return [{ tag: "script", attrs, injectTo: "head" }];
      },
    },
  };
}
