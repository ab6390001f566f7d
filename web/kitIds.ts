// The kit's id hook (@mantine/hooks useId) keeps the id of a component's first render only until
// its layout effect swaps it for a random one, a leftover from before React made ids itself: each
// component that uses it (inputs, navigation links, popovers, the shell's frame) then renders a
// second time, at once, inside the page's first frame. React's ids are unique and stable already,
// so the build hands the kit a hook that keeps the first id (src/theme/kitId.ts).
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const kitHooksIndex = /@mantine[\\/]hooks[\\/]esm[\\/]index\.mjs$/;
const ownHook = fileURLToPath(new URL("src/theme/kitId.ts", import.meta.url));

export function kitIds(): Plugin {
  let replaced = false;
  return {
    name: "kit-ids",
    apply: "build",
    enforce: "pre",
    resolveId(source, importer) {
      if (source !== "./use-id/use-id.mjs" || !importer || !kitHooksIndex.test(importer)) return null;
      replaced = true;
      return ownHook;
    },
    // A kit whose hooks moved would otherwise keep its own hook without a word.
    buildEnd(error) {
      if (!error && !replaced) this.error("the kit's id hook (@mantine/hooks use-id) was not found");
    },
  };
}
