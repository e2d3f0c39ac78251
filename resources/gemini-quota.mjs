// SPDX-License-Identifier: MIT
// Reads the Gemini CLI quota of the signed-in Google account through the user's own Gemini CLI
// installation. Usage: node gemini-quota.mjs <path of gemini>
// Prints exactly one JSON object, {"buckets":[...]} or {"error":"<code>"}, and exits 0.
// It only reads the CLI's files; tokens go to the token endpoint and the Code Assist endpoint only.

import { readFile, realpath, stat } from "node:fs/promises";
import os from "node:os";
import path from "node:path";

const OVERALL_MS = 25_000; // the application stops us at 30 s
// Tests may shorten the per-request limit; it never grows beyond the default.
const REQUEST_MS = Math.min(10_000, Number(process.env.QUOTAGLASS_GEMINI_REQUEST_TIMEOUT_MS) || 10_000);
const EXPIRY_MARGIN_MS = 5 * 60_000;
const MAX_BODY_BYTES = 1_000_000;
const MAX_SOURCE_FILES = 400;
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

// The OAuth client of the installed CLI, read from gemini.js and the modules it imports.
async function findInstallation(geminiPath) {
  let script;
  try {
    script = await realpath(geminiPath);
  } catch {
    fail("unsupported_cli");
  }
  const bundle = path.dirname(script);
  if (path.basename(script) !== "gemini.js" || path.basename(bundle) !== "bundle") fail("unsupported_cli");
  let manifest;
  try {
    manifest = JSON.parse(await readFile(path.join(bundle, "..", "package.json"), "utf8"));
  } catch {
    fail("unsupported_cli");
  }
  if (manifest?.name !== "@google/gemini-cli") fail("unsupported_cli");

  const importPattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.\.?\/[^"']+\.m?js)["']/g;
  const idPattern = /\bOAUTH_CLIENT_ID\s*=\s*["']([^"']+)["']/;
  const secretPattern = /\bOAUTH_CLIENT_SECRET\s*=\s*["']([^"']+)["']/;
  const queue = [script];
  const seen = new Set(queue);
  let clientId, clientSecret;
  while (queue.length > 0 && !(clientId && clientSecret)) {
    const file = queue.shift();
    let source;
    try {
      source = await readFile(file, "utf8");
    } catch {
      continue;
    }
    clientId ??= source.match(idPattern)?.[1];
    clientSecret ??= source.match(secretPattern)?.[1];
    for (const match of source.matchAll(importPattern)) {
      const target = path.resolve(path.dirname(file), match[1]);
      if (!target.startsWith(bundle + path.sep) || seen.has(target) || seen.size >= MAX_SOURCE_FILES) continue;
      seen.add(target);
      queue.push(target);
    }
  }
  if (!clientId || !clientSecret) fail("unsupported_cli");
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
// body cannot grow beyond it either. Undefined for a body over the bound.
async function boundedText(response) {
  const chunks = [];
  let size = 0;
  for await (const chunk of response.body ?? []) {
    size += chunk.byteLength;
    if (size > MAX_BODY_BYTES) return undefined;
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString("utf8");
}

async function request(url, options) {
  const limit = timeLeft();
  if (limit <= 0) fail("timed_out");
  // A timer of our own, referenced until the request ends: it covers the body too, and unlike
  // AbortSignal.timeout() it cannot be collected before it fires.
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, limit);
  try {
    let response;
    try {
      response = await fetch(url, { ...options, redirect: "error", signal: controller.signal });
    } catch {
      fail(timedOut ? "timed_out" : "unavailable");
    }
    // An unusable body (broken off, too large, not JSON) is left undefined: the status decides.
    let body;
    try {
      const text = await boundedText(response);
      body = text === undefined ? undefined : text ? JSON.parse(text) : {};
    } catch {
      if (timedOut) fail("timed_out");
      body = undefined;
    }
    return { status: response.status, body };
  } finally {
    clearTimeout(timer);
    // Closes the connection of a body that was not read to its end.
    controller.abort();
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
