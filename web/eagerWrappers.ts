// The bundler wraps each CommonJS module (React, its DOM renderer, the scheduler) in an arrow
// function that it calls at the module's first require. The browser's engine compiles a function
// that it finds inside parentheses with the script, on the background thread that parses it, only
// if the function is written with the `function` keyword: an arrow, even parenthesised, is
// compiled on the page's thread at its first call. For the DOM renderer's wrapper that took about
// 90 ms of the page's start. The build therefore writes each wrapper as a `function` expression.
// An arrow that reads `this` or `arguments` of its own scope is left as it is: the two forms
// differ only there.
import type { Plugin } from "vite";
import { parseAst } from "rolldown/parseAst";

type Node = { type: string; start: number; end: number; [key: string]: unknown };

const isNode = (v: unknown): v is Node => typeof v === "object" && v !== null && typeof (v as Node).type === "string";

function children(node: Node): Node[] {
  const out: Node[] = [];
  for (const [key, value] of Object.entries(node)) {
    if (key === "type" || key === "start" || key === "end") continue;
    if (Array.isArray(value)) out.push(...value.filter(isNode));
    else if (isNode(value)) out.push(value);
  }
  return out;
}

// `this` or `arguments` of the arrow's own scope: functions and classes below it have their own.
function readsOwnScope(node: Node): boolean {
  if (node.type === "ThisExpression" || (node.type === "Identifier" && node.name === "arguments")) return true;
  if (/^(FunctionDeclaration|FunctionExpression|ClassBody)$/.test(node.type)) return false;
  return children(node).some(readsOwnScope);
}

/** The heads of the wrappers in `code` rewritten; `helper` is the bundler's wrapper function. */
export function eagerWrapperHeads(code: string, helper: string): string {
  const edits: { start: number; end: number; text: string }[] = [];
  const visit = (node: Node) => {
    const [fn] = (node.arguments as Node[] | undefined) ?? [];
    const callee = node.callee as Node | undefined;
    if (
      node.type === "CallExpression" &&
      callee?.type === "Identifier" &&
      callee.name === helper &&
      fn?.type === "ArrowFunctionExpression" &&
      !fn.async &&
      (fn.body as Node).type === "BlockStatement" &&
      !readsOwnScope(fn.body as Node)
    ) {
      const params = (fn.params as Node[]).map((p) => code.slice(p.start, p.end)).join(", ");
      // The head that is replaced: the parameters and the arrow, nothing else.
      const head = code.slice(fn.start, (fn.body as Node).start);
      if (!/^\(?[\w$,\s]*\)?\s*=>\s*$/.test(head)) throw new Error(`unexpected wrapper head: ${head}`);
      edits.push({ start: fn.start, end: (fn.body as Node).start, text: `function(${params}) ` });
    }
    children(node).forEach(visit);
  };
  visit(parseAst(code) as unknown as Node);
  let out = code;
  for (const e of edits.sort((a, b) => b.start - a.start)) out = out.slice(0, e.start) + e.text + out.slice(e.end);
  return out;
}

// The bundler's wrapper function, as chunks name it before they are minified.
const HELPER = "__commonJSMin";

export function eagerWrappers(): Plugin {
  let rewritten = false;
  return {
    name: "eager-wrappers",
    apply: "build",
    renderChunk(code) {
      if (!code.includes(`${HELPER}(`)) return null;
      const out = eagerWrapperHeads(code, HELPER);
      rewritten ||= out !== code;
      return { code: out, map: null };
    },
    // React is a CommonJS package: a build without a wrapper to rewrite has a bundler that names
    // its helper otherwise, and would lose the gain without a word.
    generateBundle() {
      if (!rewritten) this.error(`no CommonJS wrapper (${HELPER}) was found to compile with its script`);
    },
  };
}
