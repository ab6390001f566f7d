// The version order, the same as the service's: used for update badges and the minimum client
// version. Its table of cases (cases/version-order.json) is shared with the service's tests.

/** Trimmed, one leading "v" or "V" dropped. */
function clean(v: string): string {
  const t = v.trim();
  return t.startsWith("v") || t.startsWith("V") ? t.slice(1) : t;
}

const INT64_MAX = "9223372036854775807";

/**
 * The numeric reading: trimmed; one leading "v", then one leading "V", dropped; the part before
 * the first "-" or "+" split at "."; every part digits that fit a signed 64-bit integer.
 */
function numericParts(v: string): string[] | null {
  let t = v.trim();
  if (t.startsWith("v")) t = t.slice(1);
  if (t.startsWith("V")) t = t.slice(1);
  if (t === "") return null;
  const parts = t.split(/[+-]/, 1)[0].split(".");
  const fits = (p: string) => {
    const d = p.replace(/^0+(?=\d)/, "");
    return d.length < INT64_MAX.length || (d.length === INT64_MAX.length && d <= INT64_MAX);
  };
  return parts.every((p) => /^\d+$/.test(p) && fits(p)) ? parts : null;
}

function compareDigits(a: string, b: string): number {
  const x = a.replace(/^0+(?=\d)/, "");
  const y = b.replace(/^0+(?=\d)/, "");
  if (x.length !== y.length) return x.length < y.length ? -1 : 1;
  return x < y ? -1 : x > y ? 1 : 0;
}

/** Text order with runs of digits ordered by value, without regard to case. */
export function naturalCompare(a: string, b: string): number {
  const re = /(\d+)|(\D+)/g;
  const xs = a.toLowerCase().match(re) ?? [];
  const ys = b.toLowerCase().match(re) ?? [];
  for (let i = 0; i < Math.min(xs.length, ys.length); i++) {
    const x = xs[i];
    const y = ys[i];
    const bothDigits = /^\d/.test(x) && /^\d/.test(y);
    const c = bothDigits ? compareDigits(x, y) : x < y ? -1 : x > y ? 1 : 0;
    if (c !== 0) return c;
  }
  return Math.sign(xs.length - ys.length);
}

/** Negative when a is lower than b, 0 when equal, positive when higher. */
export function compareVersions(a: string, b: string): number {
  const xp = numericParts(a ?? "");
  const yp = numericParts(b ?? "");
  if (xp && yp) {
    for (let i = 0; i < Math.max(xp.length, yp.length); i++) {
      const c = compareDigits(xp[i] ?? "0", yp[i] ?? "0");
      if (c !== 0) return c;
    }
    return 0;
  }
  const x = clean(a ?? "");
  const y = clean(b ?? "");
  if (x === "" || y === "" || x === y) return 0;
  return naturalCompare(x, y);
}
