// SPDX-License-Identifier: MIT
// A stand-in for the Gemini helper that misbehaves as FAKE_GEMINI_MODE says.
import { spawn } from "node:child_process";
import { closeSync, readFileSync, writeSync } from "node:fs";

const modes = ["ok", "never-exits", "one-more", "empty", "array", "valid-exit-1", "die-mid", "garbage", "ignore-term"];
const chosen = process.env.FAKE_GEMINI_MODE ?? "ok";
const mode = chosen === "random" ? modes[Math.floor(Math.random() * modes.length)] : chosen;
const buckets = { buckets: [{ modelId: "gemini-2.5-pro", tokenType: "REQUESTS", remainingFraction: 0.4 }] };
const out = (text) => writeSync(1, text);
const padded = (size) => {
  const text = JSON.stringify(buckets);
  return text + " ".repeat(size - text.length);
};

switch (mode) {
  case "ok":
    out(JSON.stringify(buckets) + "\n");
    break;
  case "arguments":
    out(JSON.stringify({ buckets: [
      { modelId: process.argv[2], remainingFraction: 0.1 },
      { modelId: process.cwd(), remainingFraction: 0.2 },
      { modelId: `argc=${process.argv.length - 1}`, remainingFraction: 0.3 },
    ] }));
    break;
  case "cache-file":
    out(JSON.stringify({ buckets: [{ modelId: process.env.QUOTAGLASS_GEMINI_CACHE ?? "none", remainingFraction: 0.4 }] }));
    break;
  case "home": {
    // Answers as the sign-in under GEMINI_CLI_HOME would, and names the project it was given.
    const home = process.env.GEMINI_CLI_HOME ?? "";
    const fraction = Number(readFileSync(`${home}/remaining-fraction`, "utf8"));
    const project = `${process.env.GOOGLE_CLOUD_PROJECT ?? "none"}+${process.env.GOOGLE_CLOUD_PROJECT_ID ?? "none"}`;
    out(JSON.stringify({ buckets: [{ modelId: project, remainingFraction: fraction }] }));
    break;
  }
  case "close-before-exit":
    out(JSON.stringify(buckets));
    closeSync(1);
    setTimeout(() => process.exit(0), 300);
    break;
  case "exit-before-read":
    out(padded(900_000));
    process.exit(0);
  case "valid-exit-1":
    out(JSON.stringify(buckets));
    process.exitCode = 1;
    break;
  case "array":
    out("[1]");
    break;
  case "big":
    out(padded(1_000_000));
    break;
  case "buckets": {
    // As many buckets as fit in the 1,000,000 bytes the client reads: the worst real answer.
    const many = [];
    let size = JSON.stringify({ buckets: [] }).length;
    for (;;) {
      const bucket = { modelId: `gemini-2.5-model-${many.length}`, tokenType: "REQUESTS",
        remainingFraction: (many.length % 100) / 100, resetTime: "2026-12-21T03:04:05.678901Z" };
      const grown = size + JSON.stringify(bucket).length + (many.length ? 1 : 0);
      if (grown > 1_000_000) break;
      many.push(bucket);
      size = grown;
    }
    // Not writeSync: a reader slower than the pipe must not make the write fail with EAGAIN.
    process.stdout.write(JSON.stringify({ buckets: many }));
    break;
  }
  case "numbered": {
    // FAKE_GEMINI_BUCKETS buckets whose fractions tell the answer of run FAKE_GEMINI_RUN (0-99)
    // from any other run's, bucket by bucket.
    const run = Number(process.env.FAKE_GEMINI_RUN ?? 0);
    const many = Array.from({ length: Number(process.env.FAKE_GEMINI_BUCKETS ?? 1) }, (_, bucket) => (
      { modelId: `m${bucket}`, tokenType: "REQUESTS", remainingFraction: ((run * 7 + bucket) % 100) / 100 }));
    process.stdout.write(JSON.stringify({ buckets: many }));
    break;
  }
  case "slow":
    setTimeout(() => out(JSON.stringify(buckets)), Number(process.env.FAKE_GEMINI_DELAY ?? 1) * 1000);
    break;
  case "die-mid":
    out('{"buckets":[{"modelId":"m","remai');
    process.exit(0);
  case "garbage":
    out(Buffer.from(Array.from({ length: 2000 }, () => Math.floor(Math.random() * 256))).toString("latin1"));
    break;
  case "bad-buckets":
    out(JSON.stringify({ buckets: [1] }));
    break;
  case "empty":
    break;
  case "error-number":
    out(JSON.stringify({ error: 5, ...buckets }));
    break;
  case "exact":
    out(padded(1_000_000));
    break;
  case "one-more":
    out(padded(1_000_001));
    setTimeout(() => {}, 60_000);
    break;
  case "ignore-term":
    process.on("SIGTERM", () => {});
    out(padded(1_000_001));
    setInterval(() => {}, 1000);
    break;
  case "never-exits":
    setInterval(() => {}, 1000);
    break;
  case "grandchild":
    // A child of ours keeps the output open after we exit.
    spawn("sleep", ["3"], { stdio: ["ignore", "inherit", "ignore"], detached: true }).unref();
    out(JSON.stringify(buckets));
    break;
  default:
    out(JSON.stringify({ error: mode.replace(/^code:/, "") }));
}
