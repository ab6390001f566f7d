import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { eagerWrappers } from "./eagerWrappers.ts";
import { earlyEntry } from "./earlyEntry.ts";
import { kitIds } from "./kitIds.ts";
import { precompress } from "./precompress.ts";

// The built tree is embedded into the service binary and served at "/": every reference is an
// absolute path from the root. STORE_WEB_OUT names the output folder (the build puts it under
// the CMake build tree; nothing built is committed). Scripts, style sheets and the page get their
// Brotli and gzip forms beside them (precompress.ts). The page's first calls are an entry of their
// own (earlyEntry.ts). CommonJS packages (React) are compiled with their scripts (eagerWrappers.ts),
// and the kit gets our id hook (kitIds.ts).
const EARLY_ENTRY = "firstLoad";
const chunkGroups: Record<string, RegExp> = {
  "ui-runtime": /node_modules[\\/](react|react-dom|scheduler)[\\/]/,
  "ui-kit": /node_modules[\\/]@mantine[\\/]/,
  i18n: /node_modules[\\/](i18next|react-i18next)[\\/]/,
  icons: /node_modules[\\/]@tabler[\\/]/,
  // What the page's early entry needs, in one script that needs no other but the runtime's: the
  // query cache and the API modules' requests and queries, without React (their hooks, the
  // api/use*.ts modules, come with the main code), and the page's language.
  session:
    /node_modules[\\/]@tanstack[\\/](query-core[\\/]|react-query[\\/]build[\\/]modern[\\/]queryOptions\.js)|src[\\/](config\.ts|api[\\/](?!use[A-Z])[^\\/]+\.ts$|i18n[\\/](language|startLanguage)\.ts$)/,
  // The hooks that read those queries, for the page's parts.
  "api-hooks": /src[\\/]api[\\/]use[A-Z][^\\/]*\.ts$/,
  libs: /node_modules[\\/]/,
};

export default defineConfig({
  base: "/",
  plugins: [kitIds(), react(), eagerWrappers(), earlyEntry(EARLY_ENTRY), precompress()],
  build: {
    outDir: process.env.STORE_WEB_OUT || "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    chunkSizeWarningLimit: 800,
    // Every browser the client supports preloads modules itself.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        index: fileURLToPath(new URL("index.html", import.meta.url)),
        [EARLY_ENTRY]: fileURLToPath(new URL("src/firstLoad.ts", import.meta.url)),
      },
      output: {
        codeSplitting: {
          groups: Object.entries(chunkGroups).map(([name, test], i) => ({
            name,
            test,
            priority: 100 - i,
            // Only what an entry loads at start: what only a view fetched later needs comes
            // with that view.
            tags: ["$initial"],
          })),
        },
      },
    },
  },
});
