// SPDX-License-Identifier: MIT
// The Gemini helper against a fake CLI installation and a loopback server that plays Google's
// token endpoint and the Code Assist endpoint.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import {
  mkdtempSync,
  mkdirSync,
  writeFileSync,
  readFileSync,
  readdirSync,
  statSync,
  lstatSync,
  symlinkSync,
  linkSync,
  rmSync,
  existsSync,
} from "node:fs";
import { createServer } from "node:http";
import { createServer as createSecureServer } from "node:https";
import { brotliCompressSync, createGzip, deflateSync, gzipSync } from "node:zlib";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const helper = process.env.QUOTAGLASS_GEMINI_HELPER ?? path.join(here, "../../resources/gemini-quota.mjs");
const root = mkdtempSync(path.join(os.tmpdir(), "gemini-helper-"));

const FRESH = "fresh-access-token-1234";
const REFRESHED = "refreshed-access-token-5678";
const REFRESH = "refresh-token-abcd";
const BUCKETS = [
  { modelId: "gemini-2.5-pro", tokenType: "REQUESTS", remainingFraction: 0.25, resetTime: "2026-12-21T00:00:00Z" },
  { modelId: "gemini-2.5-flash", tokenType: "REQUESTS", remainingFraction: 1 },
];

// The server's behaviour per test, and what it received.
let script;
let received;
let server;
let base;
let secureServer;
let secureBase;
const certificate = path.join(root, "cert.pem");

function defaultScript() {
  return {
    token: (req) => [200, { access_token: REFRESHED, expires_in: 3600 }],
    loadCodeAssist: () => [200, { currentTier: { id: "free-tier" }, cloudaicompanionProject: "project-7" }],
    retrieveUserQuota: () => [200, { buckets: BUCKETS }],
  };
}

function answer(req, res) {
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    const name = req.url === "/token" ? "token" : req.url.split(":").pop();
    received.push({ name, url: req.url, method: req.method, headers: req.headers, body });
    const handler = script[name];
    if (!handler) {
      res.writeHead(404).end();
      return;
    }
    const answer = handler(body);
    if (answer === "hang") return;
    if (typeof answer === "function") {
      answer(res);
      return;
    }
    const [status, payload] = answer;
    res.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(payload));
  });
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server.address().port;
}

before(async () => {
  server = createServer(answer);
  base = `http://127.0.0.1:${await listen(server)}`;
  // A certificate made for this run, trusted only by the helper under test.
  const key = path.join(root, "key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate], { stdio: "ignore" });
  secureServer = createSecureServer({ key: readFileSync(key), cert: readFileSync(certificate) }, answer);
  secureBase = `https://127.0.0.1:${await listen(secureServer)}`;
});

after(() => {
  for (const s of [server, secureServer]) {
    s?.closeAllConnections?.();
    s?.close();
  }
  rmSync(root, { recursive: true, force: true });
});

let counter = 0;

// A published-layout installation: bin/gemini -> pkg/bundle/gemini.js, constants in an imported
// chunk, and a stale chunk beside it with other values that must not be read.
function installation({ name = "@google/gemini-cli", constants = true, layout = "bundle" } = {}) {
  const dir = path.join(root, `cli-${++counter}`);
  const bundle = path.join(dir, "pkg", layout);
  mkdirSync(bundle, { recursive: true });
  mkdirSync(path.join(dir, "bin"));
  writeFileSync(path.join(dir, "pkg", "package.json"), JSON.stringify({ name, version: "9.9.9" }));
  writeFileSync(
    path.join(bundle, "gemini.js"),
    '#!/usr/bin/env node\nimport { a } from "./chunk-A.js";\nimport "./chunk-B.js";\nawait import("./chunk-D.js");\n',
  );
  writeFileSync(path.join(bundle, "chunk-A.js"), 'import "./chunk-C.js";\nexport const a = 1;\n');
  writeFileSync(path.join(bundle, "chunk-B.js"), "export const b = 2;\n");
  writeFileSync(
    path.join(bundle, "chunk-C.js"),
    constants ? 'var OAUTH_CLIENT_ID = "test-client.example";\nvar x = 1;\n' : "var nothing = 0;\n",
  );
  writeFileSync(
    path.join(bundle, "chunk-D.js"),
    constants ? 'var OAUTH_CLIENT_SECRET = "test-secret";\n' : "var nothing = 0;\n",
  );
  writeFileSync(
    path.join(bundle, "chunk-STALE.js"),
    'var OAUTH_CLIENT_ID = "stale-client";\nvar OAUTH_CLIENT_SECRET = "stale-secret";\n',
  );
  symlinkSync(path.join(bundle, "gemini.js"), path.join(dir, "bin", "gemini"));
  return path.join(dir, "bin", "gemini");
}

const defaultSettings = '{\n  // chosen in the CLI\n  "security": { "auth": { "selectedType": "oauth-personal", }, },\n  "url": "http://x/*y*/"\n}\n';

// With `encrypted`, the file GEMINI_FORCE_ENCRYPTED_FILE_STORAGE keeps the sign-in in: iv, tag and
// ciphertext in hex, as gemini-cli 0.72 writes it.
function signedInHome({ settings = defaultSettings, credentials, encrypted = false } = {}) {
  const home = path.join(root, `home-${++counter}`);
  mkdirSync(path.join(home, ".gemini"), { recursive: true });
  if (settings !== null) writeFileSync(path.join(home, ".gemini", "settings.json"), settings);
  const creds = credentials !== undefined ? credentials : { access_token: FRESH, refresh_token: REFRESH, expiry_date: Date.now() + 3600_000 };
  if (creds !== null) writeFileSync(path.join(home, ".gemini", "oauth_creds.json"), JSON.stringify(creds));
  if (encrypted) {
    const file = path.join(home, ".gemini", "gemini-credentials.json");
    writeFileSync(file, `${"a7".repeat(12)}:${"f5".repeat(16)}:${"3e".repeat(300)}`, { mode: 0o600 });
  }
  return home;
}

function run(gemini, home, env = {}) {
  const environment = {
    PATH: process.env.PATH,
    HOME: home,
    CODE_ASSIST_ENDPOINT: base,
    QUOTAGLASS_GOOGLE_TOKEN_URL: `${base}/token`,
    QUOTAGLASS_GEMINI_REQUEST_TIMEOUT_MS: "800",
    ...env,
  };
  for (const key of Object.keys(environment)) if (environment[key] === undefined) delete environment[key];
  return new Promise((resolve) => {
    execFile(process.execPath, [helper, gemini], { env: environment, cwd: home, timeout: 30_000 }, (error, stdout, stderr) => {
      resolve({ code: error ? error.code : 0, stdout, stderr, output: JSON.parse(stdout) });
    });
  });
}

function expectNoTokenLeak(result) {
  for (const secret of [FRESH, REFRESHED, REFRESH]) {
    assert.ok(!result.stdout.includes(secret) && !result.stderr.includes(secret), "a token reached the output");
  }
}

async function outcome(t, { gemini = installation(), home = signedInHome(), env, server: overrides = {} } = {}) {
  script = { ...defaultScript(), ...overrides };
  received = [];
  const result = await run(gemini, home, env);
  assert.equal(result.code, 0);
  assert.equal(result.stdout.trim().split("\n").length, 1);
  expectNoTokenLeak(result);
  return result.output;
}

test("a fresh token reads the quota without refreshing", async (t) => {
  const output = await outcome(t);
  assert.deepEqual(output, { buckets: BUCKETS });
  assert.deepEqual(received.map((r) => r.name), ["loadCodeAssist", "retrieveUserQuota"]);
  const [load, quota] = received;
  assert.equal(load.url, "/v1internal:loadCodeAssist");
  assert.equal(load.method, "POST");
  assert.equal(load.headers.authorization, `Bearer ${FRESH}`);
  assert.equal(load.headers["content-type"], "application/json");
  assert.deepEqual(JSON.parse(load.body), {
    metadata: { ideType: "IDE_UNSPECIFIED", platform: "PLATFORM_UNSPECIFIED", pluginType: "GEMINI" },
  });
  assert.deepEqual(JSON.parse(quota.body), { project: "project-7" });
  assert.equal(quota.headers.authorization, `Bearer ${FRESH}`);
});

test("an expiring token is refreshed in memory with the installation's own client", async (t) => {
  const home = signedInHome({
    credentials: { access_token: FRESH, refresh_token: REFRESH, expiry_date: Date.now() + 4 * 60_000 },
  });
  const output = await outcome(t, { home });
  assert.deepEqual(output, { buckets: BUCKETS });
  assert.equal(received[0].name, "token");
  assert.equal(received[0].headers["content-type"], "application/x-www-form-urlencoded");
  const form = Object.fromEntries(new URLSearchParams(received[0].body));
  assert.deepEqual(form, {
    client_id: "test-client.example",
    client_secret: "test-secret",
    refresh_token: REFRESH,
    grant_type: "refresh_token",
  });
  assert.equal(received[1].headers.authorization, `Bearer ${REFRESHED}`);
});

test("the plain sign-in is read where an encrypted one lies beside it", async (t) => {
  const output = await outcome(t, { home: signedInHome({ encrypted: true }) });
  assert.deepEqual(output, { buckets: BUCKETS });
});

test("the project comes from the environment when the load answer has none", async (t) => {
  const output = await outcome(t, {
    env: { GOOGLE_CLOUD_PROJECT_ID: "env-project" },
    server: { loadCodeAssist: () => [200, { currentTier: { id: "standard-tier" } }] },
  });
  assert.deepEqual(output, { buckets: BUCKETS });
  assert.equal(JSON.parse(received[0].body).cloudaicompanionProject, "env-project");
  assert.deepEqual(JSON.parse(received[1].body), { project: "env-project" });
});

test("over https the endpoints get the same requests", async (t) => {
  const output = await outcome(t, {
    home: signedInHome({ credentials: { refresh_token: REFRESH } }),
    env: { CODE_ASSIST_ENDPOINT: secureBase, QUOTAGLASS_GOOGLE_TOKEN_URL: `${secureBase}/token`, NODE_EXTRA_CA_CERTS: certificate },
  });
  assert.deepEqual(output, { buckets: BUCKETS });
  assert.deepEqual(received.map((r) => r.name), ["token", "loadCodeAssist", "retrieveUserQuota"]);
  assert.equal(received[2].headers.authorization, `Bearer ${REFRESHED}`);
});

for (const [encoding, compress] of [["gzip", gzipSync], ["deflate", deflateSync], ["br", brotliCompressSync]]) {
  test(`an answer in ${encoding} is read`, async (t) => {
    const body = compress(JSON.stringify({ buckets: BUCKETS }));
    const output = await outcome(t, {
      server: {
        retrieveUserQuota: () => (res) =>
          res.writeHead(200, { "Content-Type": "application/json", "Content-Encoding": encoding }).end(body),
      },
    });
    assert.deepEqual(output, { buckets: BUCKETS });
  });
}

// What the helper learns of an installation, kept in the file QUOTAGLASS_GEMINI_CACHE names. Each
// read refreshes the token, so the client it used shows in the token request.
function cacheFile() {
  return path.join(root, `data-${++counter}`, "Quotaglass", "gemini-installation.json");
}

const readCache = (cache) => JSON.parse(readFileSync(cache, "utf8"));
const bundleOf = (gemini) => path.join(path.dirname(path.dirname(gemini)), "pkg", "bundle");
const LEARNT = "test-client.example/test-secret";

async function clientUsed(t, gemini, cache) {
  const output = await outcome(t, {
    gemini,
    home: signedInHome({ credentials: { refresh_token: REFRESH } }),
    env: { QUOTAGLASS_GEMINI_CACHE: cache },
  });
  assert.deepEqual(output, { buckets: BUCKETS });
  const form = Object.fromEntries(new URLSearchParams(received.find((r) => r.name === "token").body));
  return `${form.client_id}/${form.client_secret}`;
}

test("what is learnt of the installation is kept, for the user alone, and used while it is unchanged", async (t) => {
  const gemini = installation();
  const cache = cacheFile();
  assert.equal(await clientUsed(t, gemini, cache), LEARNT);
  assert.equal(statSync(cache).mode & 0o777, 0o600);
  assert.equal(statSync(path.dirname(cache)).mode & 0o777, 0o700);
  assert.deepEqual(readdirSync(path.dirname(cache)), [path.basename(cache)]);
  writeFileSync(cache, JSON.stringify({ ...readCache(cache), clientId: "kept-client.example" }));
  assert.equal(await clientUsed(t, gemini, cache), "kept-client.example/test-secret");
});

test("a cache that cannot be written leaves the reading as it is", async (t) => {
  const notAFolder = path.join(root, `file-${++counter}`);
  writeFileSync(notAFolder, "");
  assert.equal(await clientUsed(t, installation(), path.join(notAFolder, "gemini-installation.json")), LEARNT);
});

const changes = [
  ["the module with the client", (bundle) => writeFileSync(path.join(bundle, "chunk-C.js"), 'var OAUTH_CLIENT_ID = "new-client.example";\n'), "new-client.example/test-secret"],
  ["the module with the secret", (bundle) => writeFileSync(path.join(bundle, "chunk-D.js"), 'var OAUTH_CLIENT_SECRET = "new-secret";\n'), "test-client.example/new-secret"],
  ["the package manifest", (bundle) => writeFileSync(path.join(bundle, "..", "package.json"), JSON.stringify({ name: "@google/gemini-cli", version: "9.9.10" })), LEARNT],
  ["gemini.js", (bundle) => writeFileSync(path.join(bundle, "gemini.js"), readFileSync(path.join(bundle, "gemini.js"))), LEARNT],
  ["the bundle's list of files", (bundle) => writeFileSync(path.join(bundle, "chunk-NEW.js"), ""), LEARNT],
];

for (const [name, change, expected] of changes) {
  test(`a change to ${name} is learnt again`, async (t) => {
    const gemini = installation();
    const cache = cacheFile();
    assert.equal(await clientUsed(t, gemini, cache), LEARNT);
    writeFileSync(cache, JSON.stringify({ ...readCache(cache), clientId: "kept-client.example" }));
    change(bundleOf(gemini));
    assert.equal(await clientUsed(t, gemini, cache), expected);
    assert.equal(readCache(cache).clientId, expected.split("/")[0]);
  });
}

// Each writes over a kept file that a trusting reader would take "kept-client.example" from, or whose
// client itself is the fault. `outside` is a hard link to the module with the client: the same file,
// not inside the installation.
const untrusted = [
  ["not JSON", () => "{"],
  ["another version", (entry) => ({ ...entry, version: 2 })],
  ["another installation", (entry) => ({ ...entry, script: `${entry.script}x` })],
  ["a client with a space", (entry) => ({ ...entry, clientId: "kept client" })],
  ["a client with a control character", (entry) => ({ ...entry, clientId: "kept\u0007client" })],
  ["an overlong client", (entry) => ({ ...entry, clientId: "k".repeat(513) })],
  ["a secret that is no text", (entry) => ({ ...entry, clientSecret: 7 })],
  ["no module", (entry) => ({ ...entry, files: entry.files.slice(0, 3) })],
  ["a module outside the installation", (entry, outside) => moved(entry, () => outside)],
  ["a module named through ..", (entry) => moved(entry, (file) => file.replace("/bundle/", "/bundle/../bundle/"))],
  ["more than the bound", (entry) => JSON.stringify(entry) + " ".repeat(64 * 1024)],
];

function moved(entry, rename) {
  const files = entry.files.map((description) =>
    description[0].endsWith("/chunk-C.js") ? [rename(description[0]), ...description.slice(1)] : description,
  );
  return { ...entry, files };
}

for (const [name, tamper] of untrusted) {
  test(`a kept file with ${name} is ignored and learnt again`, async (t) => {
    const gemini = installation();
    const outside = path.join(root, `outside-${++counter}.js`);
    linkSync(path.join(bundleOf(gemini), "chunk-C.js"), outside);
    const cache = cacheFile();
    assert.equal(await clientUsed(t, gemini, cache), LEARNT);
    const tampered = tamper({ ...readCache(cache), clientId: "kept-client.example" }, outside);
    writeFileSync(cache, typeof tampered === "string" ? tampered : JSON.stringify(tampered));
    assert.equal(await clientUsed(t, gemini, cache), LEARNT);
    assert.equal(readCache(cache).clientId, "test-client.example");
  });
}

test("a kept file reached through a symbolic link is ignored and learnt again", async (t) => {
  const gemini = installation();
  const elsewhere = cacheFile();
  assert.equal(await clientUsed(t, gemini, elsewhere), LEARNT);
  writeFileSync(elsewhere, JSON.stringify({ ...readCache(elsewhere), clientId: "kept-client.example" }));
  const cache = cacheFile();
  mkdirSync(path.dirname(cache), { recursive: true });
  symlinkSync(elsewhere, cache);
  assert.equal(await clientUsed(t, gemini, cache), LEARNT);
  assert.ok(!lstatSync(cache).isSymbolicLink());
  assert.equal(readCache(elsewhere).clientId, "kept-client.example");
});

const errorCases = [
  ["API-key sign-in", { home: () => signedInHome({ settings: '{"security":{"auth":{"selectedType":"gemini-api-key"}}}' }) }, "authentication"],
  ["Vertex sign-in", { home: () => signedInHome({ settings: '{"security":{"auth":{"selectedType":"vertex-ai"}}}' }) }, "authentication"],
  ["no settings", { home: () => signedInHome({ settings: null }) }, "authentication"],
  ["no credentials", { home: () => signedInHome({ credentials: null }) }, "authentication"],
  ["an encrypted sign-in alone", { home: () => signedInHome({ credentials: null, encrypted: true }) }, "encrypted_storage"],
  ["an encrypted sign-in of an API-key user", { home: () => signedInHome({ settings: '{"security":{"auth":{"selectedType":"gemini-api-key"}}}', credentials: null, encrypted: true }) }, "authentication"],
  ["expired without refresh token", { home: () => signedInHome({ credentials: { access_token: FRESH, expiry_date: 1 } }) }, "authentication"],
  ["refresh refused", { home: () => signedInHome({ credentials: { refresh_token: REFRESH } }), server: { token: () => [400, { error: "invalid_grant" }] } }, "authentication"],
  ["401 on load", { server: { loadCodeAssist: () => [401, {}] } }, "authentication"],
  ["403 on quota", { server: { retrieveUserQuota: () => [403, {}] } }, "authentication"],
  ["server error", { server: { loadCodeAssist: () => [500, {}] } }, "unavailable"],
  ["not JSON", { server: { retrieveUserQuota: () => [200, "plain"] } }, "unavailable"],
  ["no current tier", { server: { loadCodeAssist: () => [200, { allowedTiers: [{ id: "free-tier", isDefault: true }] }] } }, "setup_required"],
  ["validation required", { server: { loadCodeAssist: () => [200, { ineligibleTiers: [{ reasonCode: "VALIDATION_REQUIRED", validationUrl: "https://x" }] }] } }, "setup_required"],
  ["no project", { server: { loadCodeAssist: () => [200, { currentTier: { id: "standard-tier" } }] } }, "setup_required"],
  ["no buckets", { server: { retrieveUserQuota: () => [200, { buckets: [] }] } }, "no_quotas"],
  ["slow server", { server: { retrieveUserQuota: () => "hang" } }, "timed_out"],
  ["not the published layout", { gemini: () => installation({ layout: "dist" }) }, "unsupported_cli"],
  ["another package", { gemini: () => installation({ name: "gemini-lookalike" }) }, "unsupported_cli"],
  ["constants only in a stale chunk", { gemini: () => installation({ constants: false }) }, "unsupported_cli"],
  ["no such file", { gemini: () => path.join(root, "missing", "gemini") }, "unsupported_cli"],
  ["token URL to a remote plain-http host", { home: () => signedInHome({ credentials: { refresh_token: REFRESH } }), env: { QUOTAGLASS_GOOGLE_TOKEN_URL: "http://example.com/token" } }, "unavailable"],
  ["Code Assist endpoint to a remote plain-http host", { env: { CODE_ASSIST_ENDPOINT: "http://example.com" } }, "unavailable"],
];

for (const [name, options, expected] of errorCases) {
  test(`${name}: ${expected}`, async (t) => {
    const resolved = Object.fromEntries(Object.entries(options).map(([k, v]) => [k, typeof v === "function" ? v() : v]));
    const output = await outcome(t, resolved);
    assert.deepEqual(output, { error: expected });
    if (name.includes("remote")) assert.equal(received.length, 0, "a request was sent to a refused address");
  });
}

// Answers that never end, the way a faulty or hostile server sends them. Each resolves `closed` with
// the bytes it put on the wire once it sees the connection closed.
let closed;

function streaming(start) {
  let seen;
  closed = new Promise((resolve) => (seen = resolve));
  return () => (res) => {
    let sent = 0;
    let open = true;
    res.on("close", () => {
      open = false;
      seen(sent);
    });
    start(res, (chunk, target = res) => {
      if (!open) return false;
      sent += chunk.length;
      return target.write(chunk);
    }, () => open);
  };
}

// Writes the chunk as long as the connection stays open, as fast as the reader takes it.
function flood(chunk, write, isOpen, target) {
  const more = () => {
    while (isOpen() && write(chunk, target));
    if (isOpen()) target.once("drain", more);
  };
  more();
}

const endlessBody = () =>
  streaming((res, write, isOpen) => {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.write('{"buckets":["');
    flood(Buffer.alloc(64 * 1024, "x"), write, isOpen, res);
  });

// A small stream of gzip that inflates without end.
const compressedBomb = () =>
  streaming((res, write, isOpen) => {
    res.writeHead(200, { "Content-Type": "application/json", "Content-Encoding": "gzip" });
    const gzip = createGzip();
    gzip.on("data", (chunk) => write(chunk));
    res.on("close", () => gzip.destroy());
    gzip.write('{"buckets":["');
    flood(Buffer.alloc(1024 * 1024, "x"), (chunk) => isOpen() && gzip.write(chunk), isOpen, gzip);
  });

const slowBody = () =>
  streaming((res, write, isOpen) => {
    res.writeHead(200, { "Content-Type": "application/json" });
    write('{"buckets":');
    const timer = setInterval(() => (isOpen() ? write(" ") : clearInterval(timer)), 1000);
  });

const unboundedAnswers = [
  ["an endless body stops at the bound", endlessBody, "unavailable"],
  ["a compressed body stops at the bound once inflated", compressedBomb, "unavailable"],
  ["a body of one byte a second ends at the request's limit", slowBody, "timed_out"],
];

for (const [name, answer, expected] of unboundedAnswers) {
  test(name, async (t) => {
    const output = await outcome(t, { server: { retrieveUserQuota: answer() } });
    assert.deepEqual(output, { error: expected });
    const sent = await closed;
    // Far less than reading to the request's limit would take in.
    assert.ok(sent < 64 * 1024 * 1024, `the server sent ${sent} bytes before the connection closed`);
  });
}

test("a body of exactly the bound is read", async (t) => {
  const payload = JSON.stringify({ buckets: BUCKETS });
  const padded = payload + " ".repeat(1_000_000 - payload.length);
  const output = await outcome(t, {
    server: {
      retrieveUserQuota: () => (res) => res.writeHead(200, { "Content-Type": "application/json" }).end(padded),
    },
  });
  assert.deepEqual(output, { buckets: BUCKETS });
});

// Run by tests/support/with-localhost-elsewhere.sh, whose hosts file sends "localhost" to another
// address of this machine; a decoy listens there on the same port.
const elsewhere = process.env.QUOTAGLASS_LOCALHOST_ELSEWHERE;
test("localhost over plain http stays on loopback", { skip: elsewhere ? false : "needs localhost sent elsewhere (with-localhost-elsewhere.sh)" }, async (t) => {
  const port = server.address().port;
  const decoyRequests = [];
  const decoy = createServer((req, res) => {
    decoyRequests.push(req.url);
    res.writeHead(500).end();
  });
  await new Promise((resolve, reject) => {
    decoy.once("error", reject);
    decoy.listen(port, elsewhere, resolve);
  });
  t.after(() => decoy.close());
  const output = await outcome(t, {
    home: signedInHome({ credentials: { refresh_token: REFRESH } }),
    env: { CODE_ASSIST_ENDPOINT: `http://localhost:${port}`, QUOTAGLASS_GOOGLE_TOKEN_URL: `http://localhost:${port}/token` },
  });
  assert.deepEqual(output, { buckets: BUCKETS });
  assert.deepEqual(received.map((r) => r.name), ["token", "loadCodeAssist", "retrieveUserQuota"]);
  assert.deepEqual(decoyRequests, []);
});

// The user's real CLI, when it is installed (QUOTAGLASS_REAL_GEMINI names its gemini).
const realGemini = process.env.QUOTAGLASS_REAL_GEMINI;
test("the real Gemini CLI", { skip: !realGemini || !existsSync(realGemini) ? "no real gemini (set QUOTAGLASS_REAL_GEMINI)" : false }, async (t) => {
  const empty = path.join(root, "empty-home");
  mkdirSync(empty);
  assert.deepEqual(await outcome(t, { gemini: realGemini, home: empty }), { error: "authentication" });

  const home = signedInHome({ credentials: { refresh_token: REFRESH, expiry_date: 1 } });
  assert.deepEqual(await outcome(t, { gemini: realGemini, home }), { buckets: BUCKETS });
  const form = Object.fromEntries(new URLSearchParams(received[0].body));
  assert.match(form.client_id, /\.apps\.googleusercontent\.com$/);
  assert.ok(form.client_secret.length > 0);

  // Learnt once, then read back from the kept file.
  const cache = cacheFile();
  assert.equal(await clientUsed(t, realGemini, cache), `${form.client_id}/${form.client_secret}`);
  assert.equal(await clientUsed(t, realGemini, cache), `${form.client_id}/${form.client_secret}`);
  assert.equal(readCache(cache).clientId, form.client_id);
});
