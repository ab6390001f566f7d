import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { standinBin, storeClientBin } from "./paths";
import { freePort, listensOn, Program } from "./process";

export interface ServiceOptions {
  /** Sign-in on against this issuer (client id and secret are the stand-in's). */
  oidcIssuer?: string;
  /** Further environment of the service. */
  env?: Record<string, string>;
}

/**
 * Waits of the programs (start, health, exit) end with the test's own limit (`testInfo.timeout`,
 * 0: none) rather than a shorter one of their own: a busy machine makes them slower, not fail.
 */

/** The package-manager stand-in and the service, started fresh in a temporary folder. */
export class Service {
  readonly dir = mkdtempSync(path.join(tmpdir(), "store-e2e-"));
  constructor(private readonly limitMs: number) {}
  url = "";
  private readonly secret = randomBytes(16).toString("hex");
  private standin: Program | null = null;
  private client: Program | null = null;

  async start(opts: ServiceOptions = {}): Promise<void> {
    const socket = path.join(this.dir, "pm.sock");
    this.standin = new Program("nimbro-standin", standinBin(), [socket], process.env);
    await this.standin.waitForLine(/listening/, this.limitMs);

    // A port that was free a moment ago can be taken before the service binds it: then the
    // service ends at once saying so, and starts again on another port.
    for (let attempt = 1; ; attempt++) {
      const port = await freePort();
      this.url = `http://127.0.0.1:${port}`;
      this.client = new Program("store-client", storeClientBin(), [], this.env(port, socket, opts));
      try {
        await this.waitHealthy(port);
        return;
      } catch (err) {
        const taken = !this.client.running && /address already in use/.test(this.client.log());
        if (!taken || attempt === 3) throw err;
      }
    }
  }

  private env(port: number, socket: string, opts: ServiceOptions): NodeJS.ProcessEnv {
    return {
      ...process.env,
      CLIENT_ADDR: `127.0.0.1:${port}`,
      CLIENT_DB_DSN: path.join(this.dir, "client.db"),
      CLIENT_SESSION_SECRET: this.secret,
      NMVAPP_API_GATEWAY_ADDRESS: `unix:${socket}`,
      ...(opts.oidcIssuer
        ? {
            CLIENT_OIDC_ENABLED: "true",
            CLIENT_OIDC_ISSUER_URL: opts.oidcIssuer,
            CLIENT_OIDC_CLIENT_ID: "store-e2e",
            CLIENT_OIDC_CLIENT_SECRET: "store-e2e-secret",
            CLIENT_OIDC_REDIRECT_URL: `http://127.0.0.1:${port}/auth/oidc/callback`,
          }
        : {}),
      ...opts.env,
    };
  }

  // Asks /healthz until it answers 200 from our program (another one may hold the port), the
  // program ends, or the test's limit has passed.
  private async waitHealthy(port: number): Promise<void> {
    const deadline = this.limitMs > 0 ? Date.now() + this.limitMs : Infinity;
    while (Date.now() < deadline) {
      if (!this.client!.running) {
        throw new Error(`store-client ended during start\n${this.client!.log()}`);
      }
      try {
        const res = await fetch(`${this.url}/healthz`);
        if (res.ok && listensOn(this.client!.pid, port)) return;
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`store-client did not become healthy\n${this.client!.log()}`);
  }

  /** The programs' output, for the report of a failed test. */
  log(): string {
    return [this.standin?.log() ?? "", this.client?.log() ?? ""].filter(Boolean).join("\n");
  }

  /** Stops both programs with SIGTERM; fails when either exited other than 0. */
  async stop(): Promise<void> {
    const errors: unknown[] = [];
    for (const p of [this.client, this.standin]) {
      try {
        await p?.stop(this.limitMs);
      } catch (err) {
        errors.push(err);
      }
    }
    if (errors.length === 0) rmSync(this.dir, { recursive: true, force: true });
    if (errors.length) throw errors[0];
  }
}
