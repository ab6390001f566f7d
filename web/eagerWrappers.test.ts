import { describe, expect, it } from "vitest";
import { eagerWrapperHeads } from "./eagerWrappers";

const HELPER = "__commonJSMin";
// The bundler's helper, as its runtime defines it: the wrapper runs at the first require.
const runtime = `var ${HELPER} = (cb, mod) => () => (mod || cb((mod = { exports: {} }).exports, mod), mod.exports);`;
const run = (code: string) => new Function(`"use strict"; ${runtime} ${code}`)();

describe("eagerWrapperHeads", () => {
  it.each([
    ["two parameters", `var r = ${HELPER}(((exports, module) => { module.exports = { n: 1 }; }));`, `function(exports, module) {`],
    ["one parameter", `var r = ${HELPER}(((exports) => { exports.n = 1; }));`, `function(exports) {`],
    ["a bare parameter", `var r = ${HELPER}((e => { e.n = 1; }));`, `function(e) {`],
    ["this only in a nested function", `var r = ${HELPER}(((e) => { e.n = 1; e.f = function () { return this; }; class C { m() { return this; } } }));`, `function(e) {`],
    ["text in other scripts before it", `var s = "名前 ✓ 😀"; var r = ${HELPER}(((e) => { e.n = 1; }));`, `function(e) {`],
  ])("writes the wrapper as a function expression: %s", (_name, code, head) => {
    const out = eagerWrapperHeads(code, HELPER);
    expect(out).toContain(`${HELPER}((${head}`);
    expect(out).not.toContain("=>");
    // The module's exports are the same both ways.
    expect(run(`${out}; return r().n;`)).toBe(run(`${code}; return r().n;`));
  });

  it.each([
    ["reads this", `var r = ${HELPER}(((e) => { e.t = this; }));`],
    ["reads arguments", `var r = ${HELPER}(((e) => { e.a = arguments; }));`],
    ["this inside a nested arrow", `var r = ${HELPER}(((e) => { e.f = () => this; }));`],
    ["an expression body", `var r = ${HELPER}(((e) => e.n = 1));`],
    ["another function's argument", `var r = other(((e) => { e.n = 1; }));`],
    ["an async arrow", `var r = ${HELPER}((async (e) => { e.n = 1; }));`],
  ])("leaves the wrapper as it is: %s", (_name, code) => {
    expect(eagerWrapperHeads(code, HELPER)).toBe(code);
  });
});
