// SPDX-License-Identifier: MIT
// Reads the Gemini CLI quota of the signed-in Google account through the user's own Gemini CLI
// installation. Usage: node gemini-quota.mjs <path of gemini>
// Prints exactly one JSON object, {"buckets":[...]} or {"error":"<code>"}, and exits 0.
// It only reads the CLI's files; tokens go to the token endpoint and the Code Assist endpoint only.
// What it learns of the installation is kept in QUOTAGLASS_GEMINI_CACHE, when that names a file,
// until the installation changes.

import { constants } from "node:fs";
import { mkdir, open, readFile, realpath, rename, stat, unlink } from "node:fs/promises";
import http from "node:http";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { pipeline } from "node:stream";
import zlib from "node:zlib";

const OVERALL_MS = 25_000; // the application stops us at 30 s
// Tests may shorten the per-request limit; it never grows beyond the default.
const REQUEST_MS = Math.min(10_000, Number(process.env.QUOTAGLASS_GEMINI_REQUEST_TIMEOUT_MS) || 10_000);
const EXPIRY_MARGIN_MS = 5 * 60_000;
const MAX_BODY_BYTES = 1_000_000;
const MAX_SOURCE_FILES = 400;
const CACHE_VERSION = 1;
const MAX_CACHE_BYTES = 64 * 1024;
const MAX_CACHED_MODULES = 2;
const MAX_CLIENT_LENGTH = 512;
const DEFAULT_ENDPOINT = "https://cloudcode-pa.googleapis.com";
const DEFAULT_VERSION = "v1internal";
const DEFAULT_TOKEN_URL = "https://oauth2.googleapis.com/token";

const startedAt = Date.now();

class Failure extends Error {
  constructor(code) {
    super(code);
    this.code = code;
  }
}

function fail(code) {
  throw new Failure(code);
}

// https anywhere; plain http only to a literal loopback address, "localhost" being 127.0.0.1 without
// asking the resolver (a hosts file could send it anywhere).
function checkedUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    fail("unavailable");
  }
  if (url.protocol === "https:") return url;
  if (url.protocol !== "http:") fail("unavailable");
  if (url.hostname === "localhost") url.hostname = "127.0.0.1";
  if (url.hostname === "[::1]" || /^127(\.\d{1,3}){3}$/.test(url.hostname)) return url;
  fail("unavailable");
}

// What identifies the files a client was learnt from: a change to any of them means another build.
function describe(file, stats) {
  return [file, String(stats.size), String(stats.mtimeNs), String(stats.ctimeNs), String(stats.ino)];
}

async function described(files) {
  const parts = [];
  for (const file of files) parts.push(describe(file, await stat(file, { bigint: true })));
  return parts;
}

async function readDescribed(file) {
  const handle = await open(file, "r");
  try {
    const stats = await handle.stat({ bigint: true });
    return { source: await handle.readFile("utf8"), description: describe(file, stats) };
  } finally {
    await handle.close();
  }
}

function isClientValue(value) {
  return typeof value === "string" && value.length > 0 && value.length <= MAX_CLIENT_LENGTH && /^[\x21-\x7e]+$/.test(value);
}

function isInside(file, folder) {
  return typeof file === "string" && path.isAbsolute(file) && path.resolve(file) === file && file.startsWith(folder + path.sep);
}

// Read back as data only: the installation must be the same one, every file named in it must lie
// inside it and be unchanged, and the client must look like one. Anything else is learnt again.
async function cachedClient(cacheFile, installation) {
  let handle;
  try {
    handle = await open(cacheFile, constants.O_RDONLY | constants.O_NOFOLLOW);
    if (!(await handle.stat()).isFile()) return undefined;
    const buffer = Buffer.alloc(MAX_CACHE_BYTES + 1);
    const { bytesRead } = await handle.read(buffer, 0, buffer.length, 0);
    if (bytesRead > MAX_CACHE_BYTES) return undefined;
    const entry = JSON.parse(buffer.toString("utf8", 0, bytesRead));
    if (entry?.version !== CACHE_VERSION || entry.script !== installation.script) return undefined;
    const { clientId, clientSecret, files } = entry;
    if (!isClientValue(clientId) || !isClientValue(clientSecret)) return undefined;
    const fixed = installation.described.length;
    if (!Array.isArray(files) || files.length <= fixed || files.length > fixed + MAX_CACHED_MODULES) return undefined;
    const modules = files.slice(fixed).map((description) => description?.[0]);
    if (!modules.every((file) => isInside(file, installation.bundle))) return undefined;
    const now = [...installation.described, ...(await described(modules))];
    if (JSON.stringify(now) !== JSON.stringify(files)) return undefined;
    return { clientId, clientSecret };
  } catch {
    return undefined;
  } finally {
    await handle?.close();
  }
}

// Written whole under another name and renamed, so a reader sees the old file or the new one.
async function keepClient(cacheFile, entry) {
  const temporary = `${cacheFile}.${process.pid}.tmp`;
  try {
    await mkdir(path.dirname(cacheFile), { recursive: true, mode: 0o700 });
    const handle = await open(temporary, "wx", 0o600);
    try {
      await handle.writeFile(JSON.stringify(entry));
    } finally {
      await handle.close();
    }
    await rename(temporary, cacheFile);
  } catch {
    await unlink(temporary).catch(() => {});
  }
}

// The OAuth client of the installed CLI, read from gemini.js and the modules it imports, or kept
// from an earlier run on the same unchanged installation.
async function findInstallation(geminiPath) {
  let script;
  try {
    script = await realpath(geminiPath);
  } catch {
    fail("unsupported_cli");
  }
  const bundle = path.dirname(script);
  if (path.basename(script) !== "gemini.js" || path.basename(bundle) !== "bundle") fail("unsupported_cli");
  const manifest = path.join(bundle, "..", "package.json");
  const installation = { script, bundle };
  try {
    installation.described = await described([script, manifest, bundle]);
  } catch {
    fail("unsupported_cli");
  }
  const cacheFile = process.env.QUOTAGLASS_GEMINI_CACHE;
  const caching = typeof cacheFile === "string" && path.isAbsolute(cacheFile);
  const cached = caching ? await cachedClient(cacheFile, installation) : undefined;
  if (cached) return cached;

  try {
    if (JSON.parse(await readFile(manifest, "utf8"))?.name !== "@google/gemini-cli") fail("unsupported_cli");
  } catch {
    fail("unsupported_cli");
  }
  const importPattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.\.?\/[^"']+\.m?js)["']/g;
  const idPattern = /\bOAUTH_CLIENT_ID\s*=\s*["']([^"']+)["']/;
  const secretPattern = /\bOAUTH_CLIENT_SECRET\s*=\s*["']([^"']+)["']/;
  const queue = [script];
  const seen = new Set(queue);
  // Where the two values were found, with the size and times of each file as it was read.
  const modules = [];
  let clientId, clientSecret;
  while (queue.length > 0 && !(clientId && clientSecret)) {
    const file = queue.shift();
    let read;
    try {
      read = await readDescribed(file);
    } catch {
      continue;
    }
    const { source, description } = read;
    const id = clientId ? undefined : source.match(idPattern)?.[1];
    const secret = clientSecret ? undefined : source.match(secretPattern)?.[1];
    if (id || secret) modules.push(description);
    clientId ??= id;
    clientSecret ??= secret;
    for (const match of source.matchAll(importPattern)) {
      const target = path.resolve(path.dirname(file), match[1]);
      if (!target.startsWith(bundle + path.sep) || seen.has(target) || seen.size >= MAX_SOURCE_FILES) continue;
      seen.add(target);
      queue.push(target);
    }
  }
  if (!clientId || !clientSecret) fail("unsupported_cli");
  if (caching && isClientValue(clientId) && isClientValue(clientSecret))
    await keepClient(cacheFile, {
      version: CACHE_VERSION,
      script,
      clientId,
      clientSecret,
      files: [...installation.described, ...modules],
    });
  return { clientId, clientSecret };
}

// JSON with comments, as the CLI writes its settings: comments outside strings are dropped.
function parseJsonWithComments(text) {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      const start = i;
      for (i++; i < text.length && text[i] !== '"'; i++) if (text[i] === "\\") i++;
      out += text.slice(start, i + 1);
    } else if (c === "/" && text[i + 1] === "/") {
      while (i < text.length && text[i] !== "\n") i++;
      out += "\n";
    } else if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      i = end < 0 ? text.length : end + 1;
      out += " ";
    } else {
      out += c;
    }
  }
  return JSON.parse(out.replace(/,(\s*[}\]])/g, "$1"));
}

async function isFile(file) {
  try {
    return (await stat(file)).isFile();
  } catch {
    return false;
  }
}

async function readSignIn() {
  const home = process.env.GEMINI_CLI_HOME || os.homedir();
  const folder = path.join(home, ".gemini");
  let settings, credentials;
  try {
    settings = parseJsonWithComments(await readFile(path.join(folder, "settings.json"), "utf8"));
  } catch {
    fail("authentication");
  }
  if (settings?.security?.auth?.selectedType !== "oauth-personal") fail("authentication");
  try {
    const file = path.join(folder, "oauth_creds.json");
    if ((await stat(file)).size > 1_000_000) fail("authentication");
    credentials = JSON.parse(await readFile(file, "utf8"));
  } catch (error) {
    // GEMINI_FORCE_ENCRYPTED_FILE_STORAGE moves the sign-in into this file and removes the plain one.
    if (error?.code === "ENOENT" && (await isFile(path.join(folder, "gemini-credentials.json")))) fail("encrypted_storage");
    fail("authentication");
  }
  if (typeof credentials !== "object" || credentials === null) fail("authentication");
  return credentials;
}

function timeLeft() {
  return Math.min(REQUEST_MS, OVERALL_MS - (Date.now() - startedAt));
}

// Both answers are small: reading stops past the bound, counted as decoded so that a compressed
// body cannot grow beyond it either. Undefined for a body over the bound or in an encoding fetch()
// would not have read either.
async function boundedText(response) {
  let body = response;
  switch ((response.headers["content-encoding"] ?? "identity").trim().toLowerCase()) {
    case "identity":
      break;
    case "gzip":
    case "x-gzip":
      body = pipeline(response, zlib.createGunzip(), () => {});
      break;
    case "deflate":
      body = pipeline(response, zlib.createInflate(), () => {});
      break;
    case "br":
      body = pipeline(response, zlib.createBrotliDecompress(), () => {});
      break;
    default:
      return undefined;
  }
  const chunks = [];
  let size = 0;
  for await (const chunk of body) {
    size += chunk.byteLength;
    if (size > MAX_BODY_BYTES) return undefined;
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString("utf8");
}

// node:http rather than fetch(): fetch's HTTP parser alone costs more than the rest of a run.
// The headers are those fetch() sent, so the endpoints see the same requests.
const agents = { "http:": new http.Agent({ keepAlive: true }), "https:": new https.Agent({ keepAlive: true }) };
const fetchHeaders = {
  accept: "*/*",
  "accept-language": "*",
  "sec-fetch-mode": "cors",
  "user-agent": "node",
  "accept-encoding": "gzip, deflate",
};

async function request(url, { method, headers, body }) {
  const limit = timeLeft();
  if (limit <= 0) fail("timed_out");
  const target = new URL(url);
  const payload = Buffer.from(body, "utf8");
  const transport = target.protocol === "https:" ? https : http;
  let outgoing;
  let response;
  // A timer of our own, referenced until the request ends: it covers the body too.
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    outgoing?.destroy();
  }, limit);
  try {
    try {
      response = await new Promise((resolve, reject) => {
        outgoing = transport.request(
          target,
          { method, agent: agents[target.protocol], headers: { ...headers, ...fetchHeaders, "content-length": payload.length } },
          resolve,
        );
        outgoing.on("error", reject);
        outgoing.end(payload);
      });
    } catch {
      fail(timedOut ? "timed_out" : "unavailable");
    }
    // An unusable body (broken off, too large, not JSON) is left undefined: the status decides.
    let parsed;
    try {
      const text = await boundedText(response);
      parsed = text === undefined ? undefined : text ? JSON.parse(text) : {};
    } catch {
      if (timedOut) fail("timed_out");
      parsed = undefined;
    }
    return { status: response.statusCode, body: parsed };
  } finally {
    clearTimeout(timer);
    // Closes the connection of a body that was not read to its end; a whole one stays for the next request.
    if (!response?.complete) outgoing?.destroy();
  }
}

async function accessToken(credentials, client) {
  const token = typeof credentials.access_token === "string" ? credentials.access_token : "";
  const expiry = Number(credentials.expiry_date);
  if (token && Number.isFinite(expiry) && expiry - Date.now() > EXPIRY_MARGIN_MS) return token;
  if (typeof credentials.refresh_token !== "string" || !credentials.refresh_token) fail("authentication");

  // Refreshed in memory only: the CLI's own files stay as they are.
  const url = checkedUrl(process.env.QUOTAGLASS_GOOGLE_TOKEN_URL || DEFAULT_TOKEN_URL);
  const { status, body } = await request(url, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({
      client_id: client.clientId,
      client_secret: client.clientSecret,
      refresh_token: credentials.refresh_token,
      grant_type: "refresh_token",
    }).toString(),
  });
  if (status >= 400 && status < 500) fail("authentication");
  if (status !== 200 || typeof body?.access_token !== "string" || !body.access_token) fail("unavailable");
  return body.access_token;
}

async function codeAssist(base, method, token, payload) {
  const { status, body } = await request(`${base}:${method}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(payload),
  });
  if (status === 401 || status === 403) fail("authentication");
  if (status !== 200 || typeof body !== "object" || body === null || Array.isArray(body)) fail("unavailable");
  return body;
}

async function main() {
  const geminiPath = process.argv[2];
  if (!geminiPath) fail("unsupported_cli");
  const client = await findInstallation(geminiPath);
  const credentials = await readSignIn();
  const token = await accessToken(credentials, client);

  const endpoint = checkedUrl(process.env.CODE_ASSIST_ENDPOINT ?? DEFAULT_ENDPOINT);
  const version = process.env.CODE_ASSIST_API_VERSION || DEFAULT_VERSION;
  const base = `${endpoint.origin}${endpoint.pathname.replace(/\/+$/, "")}/${version}`;
  const configuredProject = process.env.GOOGLE_CLOUD_PROJECT || process.env.GOOGLE_CLOUD_PROJECT_ID || undefined;

  const metadata = { ideType: "IDE_UNSPECIFIED", platform: "PLATFORM_UNSPECIFIED", pluginType: "GEMINI" };
  const load = await codeAssist(base, "loadCodeAssist", token, {
    cloudaicompanionProject: configuredProject,
    metadata: { ...metadata, duetProject: configuredProject },
  });
  // Onboarding and validation are the CLI's job; we only read.
  if (!load.currentTier) fail("setup_required");
  const loadedProject = load.cloudaicompanionProject;
  const project =
    (typeof loadedProject === "string" && loadedProject) ||
    (typeof loadedProject?.id === "string" && loadedProject.id) ||
    configuredProject;
  if (!project) fail("setup_required");

  const quota = await codeAssist(base, "retrieveUserQuota", token, { project });
  if (!Array.isArray(quota.buckets) || quota.buckets.length === 0) fail("no_quotas");
  return { buckets: quota.buckets };
}

let result;
try {
  result = await main();
} catch (error) {
  result = { error: error instanceof Failure ? error.code : "unavailable" };
}
// Exit once written: idle keep-alive connections must not hold the process open.
process.stdout.write(JSON.stringify(result) + "\n", () => process.exit(0));
