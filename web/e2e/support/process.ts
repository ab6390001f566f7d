import { spawn, type ChildProcess } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { createServer } from "node:net";

/** A program started for one test: its output is kept for the report, its exit awaited. */
export class Program {
  readonly output: string[] = [];
  private readonly child: ChildProcess;
  private readonly exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  private exitInfo: { code: number | null; signal: NodeJS.Signals | null } | null = null;
  private lineWaiters: Array<{ re: RegExp; resolve: (line: string) => void }> = [];
  private pending = { stdout: "", stderr: "" };

  constructor(
    readonly name: string,
    command: string,
    args: string[],
    env: NodeJS.ProcessEnv,
  ) {
    this.child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    for (const stream of ["stdout", "stderr"] as const) {
      this.child[stream]!.setEncoding("utf8");
      this.child[stream]!.on("data", (text: string) => this.take(stream, text));
    }
    this.exited = new Promise((resolve) => {
      this.child.on("exit", (code, signal) => {
        this.exitInfo = { code, signal };
        resolve(this.exitInfo);
      });
      this.child.on("error", (err) => {
        this.output.push(`[${this.name}] cannot start: ${err.message}`);
        this.exitInfo = { code: -1, signal: null };
        resolve(this.exitInfo);
      });
    });
  }

  private take(stream: "stdout" | "stderr", text: string) {
    const lines = (this.pending[stream] + text).split("\n");
    this.pending[stream] = lines.pop() ?? "";
    for (const line of lines) {
      this.output.push(`[${this.name}] ${line}`);
      this.lineWaiters = this.lineWaiters.filter((w) => {
        if (!w.re.test(line)) return true;
        w.resolve(line);
        return false;
      });
    }
  }

  get pid(): number | undefined {
    return this.child.pid;
  }

  get running(): boolean {
    return this.exitInfo === null;
  }

  /**
   * Resolves with the first line of output that matches; fails when the program ends first or
   * `timeoutMs` passes (0: no limit).
   */
  waitForLine(re: RegExp, timeoutMs: number): Promise<string> {
    const seen = this.output.find((l) => re.test(l));
    if (seen) return Promise.resolve(seen);
    return new Promise<string>((resolve, reject) => {
      const timer =
        timeoutMs > 0
          ? setTimeout(() => reject(new Error(`${this.name}: no line matching ${re} within ${timeoutMs} ms\n${this.log()}`)), timeoutMs)
          : undefined;
      const done = (line: string) => {
        clearTimeout(timer);
        resolve(line);
      };
      this.lineWaiters.push({ re, resolve: done });
      void this.exited.then((e) => {
        clearTimeout(timer);
        reject(new Error(`${this.name} ended (${describe(e)}) before printing ${re}\n${this.log()}`));
      });
    });
  }

  /**
   * Sends SIGTERM and waits for the exit (SIGKILL after `graceMs`, 0: never); fails unless it
   * exited 0.
   */
  async stop(graceMs: number): Promise<void> {
    if (this.running) this.child.kill("SIGTERM");
    const timer = graceMs > 0 ? setTimeout(() => this.child.kill("SIGKILL"), graceMs) : undefined;
    const e = await this.exited;
    clearTimeout(timer);
    for (const stream of ["stdout", "stderr"] as const) if (this.pending[stream]) this.take(stream, "\n");
    if (e.code !== 0) throw new Error(`${this.name} exited with ${describe(e)}\n${this.log()}`);
  }

  log(): string {
    return this.output.slice(-200).join("\n");
  }
}

function describe(e: { code: number | null; signal: NodeJS.Signals | null }): string {
  return e.signal ? `signal ${e.signal}` : `status ${e.code}`;
}

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const addr = srv.address();
      const port = typeof addr === "object" && addr ? addr.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

/**
 * Whether the process holds the listening socket of the port. A port that was free a moment ago
 * can be taken by another program before ours binds it, and that program then answers in its
 * place.
 */
export function listensOn(pid: number | undefined, port: number): boolean {
  if (pid === undefined) return false;
  // The kernel's tables: state "0A" is LISTEN, the local address ends in the port in hex.
  const suffix = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const inodes = new Set<string>();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text = "";
    try {
      text = readFileSync(table, "utf8");
    } catch {
      continue;
    }
    for (const line of text.split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && f[3] === "0A" && f[1].endsWith(suffix)) inodes.add(f[9]);
    }
  }
  if (inodes.size === 0) return false;
  let fds: string[] = [];
  try {
    fds = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return false;
  }
  return fds.some((fd) => {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      return m !== null && inodes.has(m[1]);
    } catch {
      return false;
    }
  });
}
