import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { precompress } from "./precompress.ts";

// The built tree is embedded into the service binary and served at "/": every reference is an
// absolute path from the root. STORE_WEB_OUT names the output folder (the build puts it under
// the CMake build tree; nothing built is committed). Scripts, style sheets and the page get their
// Brotli and gzip forms beside them (precompress.ts).
const libraryChunks: Record<string, RegExp> = {
  "ui-runtime": /node_modules[\\/](react|react-dom|scheduler)[\\/]/,
  "ui-kit": /node_modules[\\/]@mantine[\\/]/,
  i18n: /node_modules[\\/](i18next|react-i18next|i18next-browser-languagedetector)[\\/]/,
  icons: /node_modules[\\/]@tabler[\\/]/,
  libs: /node_modules[\\/]/,
};

export default defineConfig({
  base: "/",
  plugins: [react(), precompress()],
  build: {
    outDir: process.env.STORE_WEB_OUT || "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    chunkSizeWarningLimit: 800,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: Object.entries(libraryChunks).map(([name, test], i) => ({
            name,
            test,
            priority: 100 - i,
          })),
        },
      },
    },
  },
});
