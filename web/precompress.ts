// Writes the Brotli and gzip forms of every script, style sheet and HTML page of the build beside
// it ("x.js.br", "x.js.gz"), once per build, so that the service can send the form a browser
// accepts without compressing anything per request. A form that would not be smaller than the
// file itself is not written.
import { readdir, readFile, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { brotliCompress, constants, gzip } from "node:zlib";
import type { Plugin } from "vite";

const compressible = /\.(js|css|html)$/;
const brotli = promisify(brotliCompress);
const gzipAsync = promisify(gzip);

async function writeForms(file: string): Promise<void> {
  const data = await readFile(file);
  const forms: [string, Buffer][] = [
    [
      ".br",
      await brotli(data, {
        params: {
          [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
          [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
          [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
        },
      }),
    ],
    [".gz", await gzipAsync(data, { level: constants.Z_BEST_COMPRESSION })],
  ];
  const smaller = forms.filter(([, bytes]) => bytes.length < data.length);
  await Promise.all(smaller.map(([suffix, bytes]) => writeFile(file + suffix, bytes)));
}

export function precompress(): Plugin {
  let outDir = "";
  return {
    name: "store-precompress",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    // After every file, those of public/ included, is in the output folder.
    async closeBundle() {
      const names = await readdir(outDir, { recursive: true });
      await Promise.all(names.filter((n) => compressible.test(n)).map((n) => writeForms(join(outDir, n))));
    },
  };
}
