import { useState } from "react";
import { safeUrl } from "../rules/format";

// An app's icon: the catalogue's picture when its URL is safe to load and loads, else a picture
// generated from the app's name (its initials on a colour chosen by the name).

// FNV-1a, spread over the colour wheel, so that names differing in one letter differ in colour.
function hue(text: string): number {
  let h = 0x811c9dc5;
  for (const ch of text) h = Math.imul(h ^ (ch.codePointAt(0) ?? 0), 0x01000193) >>> 0;
  return Math.floor(((h * 0.618033988749895) % 1) * 360);
}

function initials(name: string): string {
  const words = name.trim().split(/[\s._-]+/).filter(Boolean);
  if (words.length === 0) return "?";
  const first = [...words[0]][0] ?? "?";
  const second = words.length > 1 ? ([...words[1]][0] ?? "") : "";
  // Two Latin letters; else one sign, which in other scripts often is a word of its own.
  const latin = /^\p{Script=Latin}$/u;
  if (!latin.test(first) || !latin.test(second)) return first.toUpperCase();
  return (first + second).toUpperCase();
}

export interface AppIconProps {
  /** The app's "iconUrl" (or the installed app's icon). */
  src?: string;
  /** The app's name, for the generated picture. */
  name: string;
  size?: number;
  radius?: number;
}

/** Decorative: the app's name is always shown next to it. */
export function AppIcon({ src, name, size = 48, radius = 10 }: AppIconProps) {
  const url = safeUrl(src);
  const [failed, setFailed] = useState<string>();
  if (url && failed !== url) {
    return (
      <img
        src={url}
        alt=""
        width={size}
        height={size}
        loading="lazy"
        decoding="async"
        onError={() => setFailed(url)}
        style={{ borderRadius: radius, objectFit: "cover", flex: "none", display: "block" }}
      />
    );
  }
  const h = hue(name);
  const text = initials(name);
  return (
    <svg width={size} height={size} viewBox="0 0 48 48" aria-hidden="true" style={{ flex: "none", display: "block" }}>
      <defs>
        <linearGradient id={`app-icon-${h}`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor={`hsl(${h} 55% 36%)`} />
          <stop offset="1" stopColor={`hsl(${(h + 40) % 360} 60% 27%)`} />
        </linearGradient>
      </defs>
      <rect width="48" height="48" rx={(radius * 48) / size} fill={`url(#app-icon-${h})`} />
      <text
        x="24"
        y="24"
        dy="0.35em"
        textAnchor="middle"
        fontSize={text.length > 1 ? 18 : 22}
        fontWeight="600"
        fontFamily="system-ui, sans-serif"
        fill="#fff"
      >
        {text}
      </text>
    </svg>
  );
}
