import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";

// A tiny OpenID provider on 127.0.0.1: the discovery document and an empty key set, enough for
// the service to switch sign-in on at start. The sign-in itself never reaches it in the tests.
export class OIDCStandin {
  private server: Server | null = null;
  issuer = "";

  async start(): Promise<void> {
    this.server = createServer((req, res) => {
      const path = new URL(req.url ?? "/", "http://x").pathname;
      let body: object | null = null;
      if (path === "/.well-known/openid-configuration") {
        body = {
          issuer: this.issuer,
          authorization_endpoint: `${this.issuer}/authorize`,
          token_endpoint: `${this.issuer}/token`,
          userinfo_endpoint: `${this.issuer}/userinfo`,
          jwks_uri: `${this.issuer}/jwks`,
          id_token_signing_alg_values_supported: ["RS256"],
        };
      } else if (path === "/jwks") {
        body = { keys: [] };
      }
      res.writeHead(body ? 200 : 404, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body ?? { error: "not_found" }));
    });
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    this.issuer = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    if (!this.server) return;
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server!.close(() => resolve()));
  }
}
