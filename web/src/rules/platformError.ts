// The service passes the platform's failures on as text: either the platform could not be reached
// (its gateway was not ready, the call was unavailable or ran out of time), or it answered with a
// failure of its own.
export type PlatformFailure = "unreachable" | "failed";

const UNREACHABLE = [/\bwas not ready before the deadline\b/i, /^\s*unavailable\b/i, /^\s*deadline exceeded\b/i];

export function platformFailure(text: string): PlatformFailure {
  return UNREACHABLE.some((re) => re.test(text)) ? "unreachable" : "failed";
}
