# SPDX-License-Identifier: MIT
# The "day" section of bench/run.py (BENCH_ONLY=day runs it alone): what a day of the tray costs, its
# children counted. The real tray runs on the bench's virtual desktop under bench_child_costs, which
# writes the kernel's exit record (CPU, peak resident memory) of every descendant; refresh cycles are
# asked for over the tray item, as a click does. Once with the fakes, once with the real `codex` and
# gemini-cli from the npm registry (installed into BUILD_DIR/bench-tools), each with one and with ten
# accounts per provider. The real codex signs in with an auth.json of the shape it writes and reads
# its rate limits from a loopback stand-in of its service; the Gemini helper asks a loopback Code
# Assist stand-in; Claude goes over the HTTPS helper to the loopback usage server.
# BENCH_DAY_CYCLES (default 11) sets the measured cycles of each run; BENCH_BASELINE, the build folder
# of the program before a change, measures one account each with its programs too, side by side.
# BENCH_DAY_KINDS ("fakes,real") and BENCH_DAY_ACCOUNTS ("1,10") pick the runs, to repeat one alone.
import base64
import http.server
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

CYCLES = int(os.environ.get("BENCH_DAY_CYCLES", "11"))
DAY_MINUTES = 24 * 60  # one tick a minute at the default interval of 60 s
QUIET_CEILING_MINUTES = 5
CONCURRENT_FETCHES = 4  # UsageStore::concurrentFetches
PROVIDERS = ("codex", "claude", "gemini")
ADDED_ACCOUNTS = 9  # beside each provider's default account: ten in all


# --- how often a source is fetched ---------------------------------------------------------------

def fetch_minutes(minutes, used, locked=frozenset(), resets=frozenset()):
    """The minutes of a span, one tick a minute, at which one source is fetched: at the first tick
    after its tool was used or one of its windows reset since its last reading, else at most every
    QUIET_CEILING_MINUTES; never while the session is locked, and at once when it is unlocked.
    This is the rule the program is to follow; replace it by the program's own schedule once that can
    be asked for."""
    fetched, last, was_locked = [], None, False
    for minute in range(minutes):
        if minute in locked:
            was_locked = True
            continue
        changed = last is None or any(last < moment <= minute for moment in used | resets)
        if changed or was_locked or minute - last >= QUIET_CEILING_MINUTES:
            fetched.append(minute)
            last = minute
        was_locked = False
    return fetched


def day_cost(per_fetch, tray_per_cycle, used_tool):
    """CPU-seconds of a day: every source's fetches by the rule times its cost per fetch, and the
    tray's own cost of a cycle at every tick at which anything is fetched."""
    every_minute = frozenset(range(DAY_MINUTES))
    ticks, total = set(), 0.0
    for provider, cost in per_fetch.items():
        minutes = fetch_minutes(DAY_MINUTES, every_minute if provider == used_tool else frozenset())
        ticks.update(minutes)
        total += len(minutes) * cost
    return total + len(ticks) * tray_per_cycle


# --- loopback stand-ins of the real tools' services -----------------------------------------------

RATE_LIMITS = {"plan_type": "plus",
               "rate_limit": {"allowed": True, "limit_reached": False,
                              "primary_window": {"used_percent": 25, "limit_window_seconds": 18000,
                                                 "reset_after_seconds": 3600},
                              "secondary_window": {"used_percent": 60, "limit_window_seconds": 604800,
                                                   "reset_after_seconds": 86400}},
               "credits": {"has_credits": False, "unlimited": False, "balance": None}}
CODE_ASSIST = {"loadCodeAssist": {"currentTier": {"id": "free-tier"}, "cloudaicompanionProject": "bench-project"},
               "retrieveUserQuota": {"buckets": [
                   {"modelId": "gemini-2.5-pro", "tokenType": "REQUESTS", "remainingFraction": 0.4},
                   {"modelId": "gemini-2.5-flash", "tokenType": "REQUESTS", "remainingFraction": 0.9}]},
               "token": {"access_token": "ya29.bench-refreshed", "expires_in": 3600, "token_type": "Bearer"}}


class Services:
    """Codex's usage service and Google's Code Assist and token endpoints, over plain HTTP on the
    loopback (which both tools accept there); every request is counted by its path."""

    def __init__(self):
        self.requests = {}
        services = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *_):
                pass

            def answer(self):
                self.rfile.read(int(self.headers.get("Content-Length") or 0))
                path = self.path.split("?")[0]
                services.requests[path] = services.requests.get(path, 0) + 1
                name = path.rsplit(":", 1)[-1] if ":" in path else path.rsplit("/", 1)[-1]
                if path.endswith("/wham/usage"):
                    now = int(time.time())
                    limits = json.loads(json.dumps(RATE_LIMITS))
                    for window in limits["rate_limit"].values():
                        if isinstance(window, dict):
                            window["reset_at"] = now + window["reset_after_seconds"]
                    body = json.dumps(limits).encode()
                elif name in CODE_ASSIST:
                    body = json.dumps(CODE_ASSIST[name]).encode()
                else:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_GET = do_POST = answer

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a tool that drops its connection at its exit

        self.server = Server(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def unsigned_jwt(claims):
    # The shape of a ChatGPT sign-in's tokens; codex reads their claims and never checks a signature.
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()
    return f"{part({'alg': 'RS256', 'typ': 'JWT'})}.{part(claims)}.{part('bench-signature')}"


def codex_sign_in(folder, service, number):
    os.makedirs(folder, exist_ok=True)
    now = int(time.time())
    account = f"00000000-0000-4000-8000-{number:012d}"
    claims = {"iss": "https://auth.openai.com", "iat": now, "exp": now + 10 * 86400,
              "email": f"bench{number}@example.com", "email_verified": True,
              "https://api.openai.com/auth": {"chatgpt_plan_type": "plus", "chatgpt_account_id": account,
                                              "chatgpt_user_id": f"user-bench{number}"}}
    with open(os.path.join(folder, "auth.json"), "w") as auth:
        json.dump({"OPENAI_API_KEY": None,
                   "tokens": {"id_token": unsigned_jwt(dict(claims, aud=["app_bench"])),
                              "access_token": unsigned_jwt(dict(claims, aud=["https://api.openai.com/v1"])),
                              "refresh_token": f"rt_bench{number}", "account_id": account},
                   "last_refresh": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}, auth)
    os.chmod(os.path.join(folder, "auth.json"), 0o600)
    with open(os.path.join(folder, "config.toml"), "w") as config:
        config.write(f'chatgpt_base_url = "{service.base}/backend-api/"\n')


def gemini_sign_in(home, number):
    folder = os.path.join(home, ".gemini")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as settings:
        json.dump({"security": {"auth": {"selectedType": "oauth-personal"}}}, settings)
    with open(os.path.join(folder, "oauth_creds.json"), "w") as credentials:
        json.dump({"access_token": f"ya29.bench{number}", "refresh_token": f"1//bench{number}",
                   "token_type": "Bearer", "expiry_date": int(time.time() + 86400) * 1000}, credentials)


def claude_sign_in(folder, number):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ".credentials.json"), "w") as credentials:
        json.dump({"claudeAiOauth": {"accessToken": f"sk-bench-token-{number}"}}, credentials)


# --- the real tools ---------------------------------------------------------------------------------

def install_tools(bench, tools):
    """The real codex and gemini-cli from the npm registry, once per build folder; None where the
    registry did not answer."""
    codex = os.path.join(tools, "node_modules", ".bin", "codex")
    gemini = os.path.join(tools, "node_modules", ".bin", "gemini")
    if not (os.path.exists(codex) and os.path.exists(gemini)):
        try:
            subprocess.run(["npm", "i", "--prefix", tools, "--no-audit", "--no-fund", "@openai/codex",
                            "@google/gemini-cli"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=600)
        except (subprocess.SubprocessError, OSError) as error:
            bench.info("day: the real codex and gemini-cli",
                       f"not installed: the npm registry did not answer ({error})")
            return None

    def version(package):
        with open(os.path.join(tools, "node_modules", *package.split("/"), "package.json")) as manifest:
            return json.load(manifest)["version"]
    return {"codex": codex, "gemini": gemini, "versions": f"codex {version('@openai/codex')}, gemini-cli "
                                                          f"{version('@google/gemini-cli')}"}


# --- one run of the tray under the exit records ------------------------------------------------------

def program_setup(bench, root, claude, services, tools, accounts, programs):
    """The program's folder, preferences and sign-ins: the fakes when tools is None, else the real tools;
    the programs are those of the build folder `programs`."""
    program, extra = bench.program_tree(root, claude)
    prefix = os.path.join(root, "prefix")
    if programs != bench.build:
        for name in ("bin/quotaglass", "bin/quotaglass-tray"):
            shutil.copy2(os.path.join(programs, name), os.path.join(prefix, name))
        for folder in ("libexec", "share"):
            shutil.copytree(os.path.join(programs, folder), os.path.join(prefix, folder), dirs_exist_ok=True)
    helper = (os.path.join(programs, "share", "quotaglass", "gemini-quota.mjs") if tools
              else os.path.join(bench.fakes, "fake-gemini-helper.mjs"))
    shutil.copy2(helper, os.path.join(prefix, "share", "quotaglass", "gemini-quota.mjs"))
    codex, gemini = (tools["codex"], tools["gemini"]) if tools else (os.path.join(bench.fakes, "fake-codex"),) * 2
    settings = ["refreshSeconds=300", "firebaseAnalyticsConsent=false", "firebaseCrashlyticsConsent=false",
                f"codexExecutable={codex}", f"geminiExecutable={gemini}"]
    sign_in = {"codex": lambda folder, number: codex_sign_in(folder, services, number),
               "claude": claude_sign_in,
               "gemini": gemini_sign_in}
    if tools:
        sign_in["codex"](os.path.join(extra["HOME"], ".codex"), 0)
        sign_in["gemini"](extra["HOME"], 0)
    added = []
    for number in range(1, accounts):
        for order, provider in enumerate(PROVIDERS):
            key = f"{order:02x}{number:06x}"
            folder = os.path.join(root, "accounts", f"{provider}-{number}")
            if tools or provider == "claude":
                sign_in[provider](folder, number)
            else:
                os.makedirs(folder)
            added += [f"{key}\\provider={provider}", f"{key}\\name={provider} {number}",
                      f"{key}\\folder={folder}", f"{key}\\order={number}"]
    with open(os.path.join(extra["XDG_CONFIG_HOME"], "Quotaglass", "Quotaglass.conf"), "w") as file:
        file.write("[General]\n" + "\n".join(settings) + "\n")
        if added:
            file.write("\n[accounts]\n" + "\n".join(added) + "\n")
    extra.update(CODE_ASSIST_ENDPOINT=services.base, QUOTAGLASS_GOOGLE_TOKEN_URL=services.base + "/token",
                 PATH="/usr/bin:/bin")
    return program, extra


def descendants(pid):
    found, parents = [], [pid]
    while parents:
        parent = parents.pop()
        try:
            for thread in os.listdir(f"/proc/{parent}/task"):
                with open(f"/proc/{parent}/task/{thread}/children") as children:
                    for child in children.read().split():
                        found.append(child)
                        parents.append(child)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return found


def resident_mib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/statm") as statm:
                total += int(statm.read().split()[1])
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass
    return total * os.sysconf("SC_PAGE_SIZE") / 2**20


def living(pid, cpu_seconds):
    """A descendant still running: its CPU so far, its peak resident memory, its name and parent."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            head, tail = stat.read().rsplit(")", 1)
        with open(f"/proc/{pid}/status") as status:
            peak = next((int(line.split()[1]) for line in status if line.startswith("VmHWM:")), 0)
        return {"cpu": cpu_seconds(int(pid)), "peak": peak / 1024, "comm": head.split("(", 1)[1],
                "ppid": int(tail.split()[1])}
    except (FileNotFoundError, ProcessLookupError, StopIteration, ValueError):
        return None


def read_records(path):
    """The exit records: the command's pid, and per ended thread a dict."""
    with open(path) as file:
        command = int(file.readline().split()[1])
        records = []
        for line in file:
            fields = line.split(maxsplit=7)
            if len(fields) < 7:
                continue
            records.append({"ended": int(fields[0]) / 1e9, "tgid": int(fields[1]), "tid": int(fields[2]),
                            "ppid": int(fields[3]), "cpu": int(fields[4]) / 1e9, "elapsed": int(fields[5]) / 1e6,
                            "peak": int(fields[6]) / 1024, "comm": fields[7].strip() if len(fields) > 7 else ""})
    return command, records


def run_tray(bench, tools, accounts, programs):
    """One tray on the virtual desktop: its first cycle and one more left out, then CYCLES measured;
    returns per cycle its window and the tray's own CPU, every exit record and the readings' state."""
    with tempfile.TemporaryDirectory(dir=bench.build, prefix="day-") as root:
        desktop = bench.Desktop(os.path.join(root, "desktop"), False)
        claude = bench.ClaudeServer(os.path.join(root, "claude.log"))
        services = Services()
        log, reaper = os.path.join(root, "exits.txt"), None
        try:
            program, extra = program_setup(bench, os.path.join(root, "program"), claude, services, tools, accounts,
                                           programs)
            environment = dict(desktop.environment, **extra)
            environment.pop("CODEX_HOME", None)
            bench.connect_antigravity(program, environment)
            started = time.monotonic()
            reaper = desktop.spawn([os.path.join(bench.binary, "bench_child_costs"), log,
                                    *claude.trusting([program])], env=environment)
            while time.monotonic() < started + 20 and not (os.path.exists(log) and os.path.getsize(log)):
                time.sleep(0.05)
            if reaper.poll() is not None or not os.path.getsize(log):
                return None
            with open(log) as file:
                tray = int(file.readline().split()[1])
            item = f"org.kde.StatusNotifierItem-{tray}-1"

            def ended(since, own):
                # Ended once, for half a second after the first sign of work, no descendant has
                # started, ended or run: a Codex app-server the tray keeps between fetches stays, idle.
                # What its descendants hold at once is looked at meanwhile; those still running at the
                # end are counted by their CPU since the cycle began (their exit records come later).
                before = {pid: living(pid, bench.cpu_seconds) for pid in descendants(tray)}
                seen, last, held, state = False, time.monotonic(), 0.0, None
                while time.monotonic() < since + 180:
                    now = descendants(tray)
                    running = {pid: living(pid, bench.cpu_seconds) for pid in now}
                    current = (frozenset(now), round(sum(r["cpu"] for r in running.values() if r), 3))
                    if now:
                        held = max(held, resident_mib(now))
                    if current != state:
                        seen = seen or state is not None
                        state, last = current, time.monotonic()
                    elif seen and time.monotonic() - last > 0.5:
                        live = {}
                        for pid, record in running.items():
                            if record:
                                start = before.get(pid)
                                live[int(pid)] = dict(record, cpu=record["cpu"] - (start["cpu"] if start else 0))
                        return {"from": since, "to": time.monotonic(), "own": bench.cpu_seconds(tray) - own,
                                "held": held, "live": live}
                    elif not seen and time.monotonic() > since + 15:
                        return None
                    time.sleep(0.01)
                return None

            def cycle():
                since, own = time.monotonic(), bench.cpu_seconds(tray)
                if not desktop.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.SecondaryActivate",
                                    "1200", "20"):
                    return None
                return ended(since, own)

            ended(started, 0)
            cycle()  # the page cache, the tools' own first-start work and the helper's cache
            cycles = [c for c in (cycle() for _ in range(CYCLES)) if c]
            status = subprocess.run([program, "status", "--json"], env=environment, capture_output=True,
                                    text=True, timeout=30).stdout
            waited = bench.children_cpu_seconds(tray)
        finally:
            if reaper and reaper.poll() is None:
                reaper.terminate()
                reaper.wait(timeout=30)
            services.close()
            claude.close()
            desktop.close()
        command, records = read_records(log)
        return {"tray": command, "records": records, "cycles": cycles, "waited": waited,
                "status": json.loads(status) if status.strip() else {"providers": []},
                "requests": dict(services.requests)}


# --- what the records tell ------------------------------------------------------------------------

def fetches_of(processes, tray):
    """Each descendant's fetch (the tray's child it descends from) and the provider that fetch is for."""
    def fetch(pid):
        while processes.get(pid, {}).get("ppid") not in (tray, None):
            pid = processes[pid]["ppid"]
        return pid
    roots = {pid: fetch(pid) for pid in processes}
    names = {}
    for pid, root in roots.items():
        names.setdefault(root, set()).add(processes[pid]["comm"])
    providers = {}
    for root, seen in names.items():
        if seen & {"codex", "fake-codex", "python3"}:  # the fake app-server is a Python script
            providers[root] = "codex"
        elif any(name.startswith("quotaglass-http") for name in seen):
            providers[root] = "claude"
        else:
            providers[root] = "gemini"
    return {pid: (root, providers[root]) for pid, root in roots.items()}


def cycle_figures(run, window, scale):
    """One cycle's figures from the records that ended within it; their CPU times `scale`."""
    tray = run["tray"]
    processes = {}
    for record in run["records"]:
        if (record["tgid"] == tray or record["tgid"] in window.get("live", {}) or
                not window["from"] <= record["ended"] <= window["to"]):
            continue
        process = processes.setdefault(record["tgid"], {"cpu": 0.0, "peak": 0.0, "ppid": record["ppid"],
                                                        "comm": record["comm"], "ended": record["ended"],
                                                        "elapsed": 0.0})
        process["cpu"] += record["cpu"] * scale
        process["peak"] = max(process["peak"], record["peak"])
        if record["tid"] == record["tgid"]:
            process.update(ppid=record["ppid"], comm=record["comm"], ended=record["ended"], elapsed=record["elapsed"])
    kept = set()
    for pid, record in window.get("live", {}).items():
        if pid not in processes and record["ppid"] != 0:
            processes[pid] = dict(record, ended=window["to"], elapsed=0.0)
            kept.add(pid)
    by_provider, fetches = {p: 0.0 for p in PROVIDERS}, {}
    for pid, (fetch, provider) in fetches_of(processes, tray).items():
        by_provider[provider] += processes[pid]["cpu"]
        # As wait4 tells a child's peak: the largest of its own and its descendants'.
        fetches[fetch] = max(fetches.get(fetch, 0.0), processes[pid]["peak"])
    direct = [p for pid, p in processes.items() if p["ppid"] == tray and pid not in kept]
    wall = (max(p["ended"] for p in direct) - min(p["ended"] - p["elapsed"] for p in direct)) if direct else 0
    # The tray's children alive at once, from their lifetimes: a fetch's end is its answer, its child's
    # the process's exit.
    alive = most = 0
    for _, change in sorted([(p["ended"] - p["elapsed"], 1) for p in direct] + [(p["ended"], -1) for p in direct]):
        alive += change
        most = max(most, alive)
    return {"cpu": sum(p["cpu"] for p in processes.values()), "by provider": by_provider,
            "at once": window["held"], "largest child": max(fetches.values(), default=0.0),
            "fetches": len(direct) + len(kept), "alive": most, "wall": wall,
            "slowest": max((p["elapsed"] for p in direct), default=0.0),
            "own": window["own"]}


def median_of(figures, key):
    return statistics.median(f[key] for f in figures)


def measure(bench, label, tools, accounts, programs):
    """One run's rows; returns its per-cycle figures, or None where it did not run."""
    run = run_tray(bench, tools, accounts, programs)
    if not run or not run["cycles"]:
        bench.info(f"day ({label})", "n/a (the tray or its cycles did not run)")
        return None
    # An exit record misses what its thread ran since it was last scheduled; the tray's wait4 total,
    # over the whole run, has it all: the records are scaled to it.
    # Kept app-servers are counted while they run, cycle by cycle: their exit records are not.
    kept = {pid for window in run["cycles"] for pid in window.get("live", {})}
    seen = sum(r["cpu"] for r in run["records"] if r["tgid"] != run["tray"] and r["tgid"] not in kept)
    figures = [cycle_figures(run, window, run["waited"] / seen if seen else 1) for window in run["cycles"]]
    errors = [f"{p['id']}: {p['error']}" for p in run["status"]["providers"]
              if p.get("visible") and (p.get("error") or not p.get("readings"))]
    if errors or any(f["fetches"] < accounts * len(PROVIDERS) for f in figures):
        bench.info(f"day ({label}): not every reading was read",
                   "; ".join(errors)[:160] or f"{min(f['fetches'] for f in figures)} fetches in a cycle")
    bench.report(f"day ({label}): children's CPU per cycle ({len(figures)} cycles, median)",
                 median_of(figures, "cpu") * 1000, None, " ms")
    for provider in PROVIDERS:
        cost = statistics.median(f["by provider"][provider] for f in figures) / accounts
        bench.report(f"day ({label}): {provider}, CPU per fetch", cost * 1000, None, " ms")
    bench.info(f"day ({label}): all children's CPU, exit records / the tray's wait4 total",
               f"{seen:.2f} s / {run['waited']:.2f} s")
    if tools:
        # What the stand-ins were asked, per fetch: the reading's own requests and the rest.
        made = accounts * (CYCLES + 2)
        bench.info(f"day ({label}): requests per fetch", ", ".join(
            f"{path} {count / made:.1f}" for path, count in sorted(run["requests"].items())))
    bench.report(f"day ({label}): cycle wall / slowest fetch, in the tray (max of {len(figures)})",
                 max(f["wall"] / f["slowest"] for f in figures if f["slowest"]),
                 1.05 if accounts * len(PROVIDERS) <= CONCURRENT_FETCHES else None)
    return figures


def section(bench):
    """Adds the day's rows to the bench's table; `bench` is run.py's module (its desktop, servers, rows)."""
    if os.geteuid() != 0:
        bench.info("day", "left out: the kernel's exit records of other processes need root")
        return
    tools = install_tools(bench, os.path.join(bench.build, "bench-tools"))
    if tools:
        bench.info("day: the real tools from npm", tools["versions"])
    baseline = os.environ.get("BENCH_BASELINE")
    hour, quiet = frozenset(range(60)), len(fetch_minutes(60, frozenset()))
    bench.info(f"day: fetches in an hour of work (one tool) / quiet / locked, of {60 * len(PROVIDERS)}",
               f"{len(fetch_minutes(60, hour)) + 2 * quiet} / {3 * quiet} / "
               f"{3 * len(fetch_minutes(60, frozenset(), locked=hour))}")
    kinds = os.environ.get("BENCH_DAY_KINDS", "fakes,real").split(",")
    counts = os.environ.get("BENCH_DAY_ACCOUNTS", "1,10").split(",")
    for kind, tool in [("fakes", None)] + ([("real CLIs", tools)] if tools else []):
        if kind.split()[0] not in kinds:
            continue
        judged = tool is not None
        before = None
        if baseline and "1" in counts:
            label = f"{kind}, 1 account per provider, before"
            before = measure(bench, label, tool, 1, os.path.abspath(baseline))
            if before:
                bench.report(f"day ({label}): children's peak memory at once in a cycle (sampled every 10 ms; "
                             f"largest child {median_of(before, 'largest child'):.0f} MiB)",
                             median_of(before, "at once"), None, " MiB")
                day_rows(bench, label, before, False)
        one = measure(bench, f"{kind}, 1 account per provider", tool, 1, bench.build) if "1" in counts else None
        if one:
            label = f"{kind}, 1 account per provider"
            bench.report(f"day ({label}): children's peak memory at once in a cycle (sampled every 10 ms; "
                         f"largest child {median_of(one, 'largest child'):.0f} MiB)",
                         median_of(one, "at once"), 180 if judged else None, " MiB")
            day_rows(bench, label, one, judged)
            # The tray's own cost: against the same run of the build before, else against the cycle
            # measured by hand before the children were on the bench (6.7 ms).
            own = median_of(one, "own") * 1000
            reference = median_of(before, "own") * 1000 if before else 6.7
            bench.report(f"day ({label}): the tray's own CPU per cycle ({'before' if before else 'by hand'}: "
                         f"{reference:.1f} ms, 10 % for noise)", own, round(reference * 1.1, 1), " ms")
        ten = measure(bench, f"{kind}, 10 accounts per provider", tool, 1 + ADDED_ACCOUNTS, bench.build) \
            if "10" in counts else None
        if ten:
            at_once, largest = median_of(ten, "at once"), median_of(ten, "largest child")
            bench.report(f"day ({kind}, 10 accounts per provider): children's peak memory at once / largest "
                         f"child's peak ({at_once:.0f} / {largest:.0f} MiB)", at_once / largest,
                         CONCURRENT_FETCHES if judged else None)
            bench.report(f"day ({kind}, 10 accounts per provider): the tray's children alive at once (most of a "
                         f"cycle, median)", median_of(ten, "alive"), None)
            bench.report(f"day ({kind}, 10 accounts per provider): the tray's own CPU per cycle",
                         median_of(ten, "own") * 1000, None, " ms")


def day_rows(bench, label, figures, judged):
    per_fetch = {p: statistics.median(f["by provider"][p] for f in figures) for p in PROVIDERS}
    own = median_of(figures, "own")
    bench.report(f"day ({label}): every source every minute, as each cycle fetches today, a day",
                 (sum(per_fetch.values()) + own) * DAY_MINUTES, None, " CPU-s")
    working = {tool: day_cost(per_fetch, own, tool) for tool in PROVIDERS}
    worst = max(working, key=working.get)
    bench.report(f"day ({label}): a working day, {worst} used every minute, the others quiet (of "
                 + ", ".join(f"{t} {c:.0f}" for t, c in working.items()) + ")", working[worst],
                 250 if judged else None, " CPU-s")
    bench.report(f"day ({label}): a quiet day, no tool used", day_cost(per_fetch, own, None),
                 80 if judged else None, " CPU-s")
