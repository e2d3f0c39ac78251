#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# What a status bar costs: `quotaglass status --json` answered by the running tray and fetched by
# itself against fakes (Codex's answering at once, the Gemini helper's run by node, Claude's over
# HTTPS, as the real requests are made), each beside a bare QCoreApplication (medians of several
# runs, taken in turn), the idle wakeups of `status --follow` while the tray serves it, and what the
# follower holds while its reader reads nothing. The tray runs on the offscreen platform with a
# private session bus.
# Usage: status.py BUILD_DIR SOURCE_DIR [REPETITIONS] (default 15); BENCH_FOLLOW_SECONDS (default 60),
# BENCH_STALLED_CHANGES (default 60)
import fcntl
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from loopback import ClaudeServer  # bench/loopback.py, beside this file

build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
repetitions = max(7, int(sys.argv[3]) if len(sys.argv) > 3 else 15)
follow_seconds = int(os.environ.get("BENCH_FOLLOW_SECONDS", "60"))
stalled_changes = int(os.environ.get("BENCH_STALLED_CHANGES", "60"))
binary = os.path.join(build, "bin")
fakes = os.path.join(source, "tests", "fakes")

INSTANT = {
    "codex": "#!/bin/sh\nread a\necho '{\"id\":1,\"result\":{}}'\nread b\nread c\n"
             "echo '{\"id\":2,\"result\":{\"rateLimits\":{\"primary\":{\"usedPercent\":25,"
             "\"windowDurationMins\":300}}}}'\ncat >/dev/null\n",
}


def wakeups(pid):
    """Every time one of the process's threads went to sleep and was woken again, or was preempted."""
    total = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/status") as status:
                total += sum(int(line.split()[1]) for line in status
                             if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass
    return total


def anonymous_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("RssAnon:"))


class Setup:
    """The programs in a folder of their own, instant fakes, a Claude fake over HTTPS, a session bus and
    the tray."""

    def __init__(self, root):
        prefix = os.path.join(root, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        for program in ("quotaglass", "quotaglass-tray"):
            shutil.copy2(os.path.join(binary, program), os.path.join(prefix, "bin"))
        shutil.copytree(os.path.join(build, "share"), os.path.join(prefix, "share"))
        shutil.copytree(os.path.join(build, "libexec"), os.path.join(prefix, "libexec"))
        shutil.copy2(os.path.join(fakes, "fake-gemini-helper.mjs"),
                     os.path.join(prefix, "share", "quotaglass", "gemini-quota.mjs"))
        self.program = os.path.join(prefix, "bin", "quotaglass")
        tools = os.path.join(root, "tools")
        os.makedirs(tools)
        for name, text in INSTANT.items():
            with open(os.path.join(tools, name), "w") as script:
                script.write(text)
            os.chmod(os.path.join(tools, name), 0o755)
        config = os.path.join(root, "config", "Quotaglass")
        os.makedirs(config)
        with open(os.path.join(config, "Quotaglass.conf"), "w") as settings:
            settings.write(f"[General]\ncodexExecutable={tools}/codex\ngeminiExecutable={tools}/codex\n"
                           "refreshSeconds=300\nlaunchAtLoginRequested=false\n"
                           "firebaseAnalyticsConsent=false\nfirebaseCrashlyticsConsent=false\n")
        claude = os.path.join(root, "claude")
        os.makedirs(claude)
        with open(os.path.join(claude, ".credentials.json"), "w") as credentials:
            credentials.write('{"claudeAiOauth":{"accessToken":"sk-bench-token"}}')
        os.makedirs(os.path.join(root, "home"))
        self.claude = ClaudeServer(os.path.join(root, "claude.log"))
        # Nothing is started on demand: no notification daemon of the machine joins in.
        self.bus = subprocess.Popen(["dbus-daemon", f"--config-file={source}/tests/notify/session.conf", "--nofork",
                                     "--print-address"],
                                    stdout=subprocess.PIPE, text=True)
        self.environment = dict(os.environ, HOME=os.path.join(root, "home"),
                                XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_DATA_HOME=os.path.join(root, "data"),
                                CLAUDE_CONFIG_DIR=claude, QUOTAGLASS_CLAUDE_API_BASE_URL=self.claude.base + "ok/",
                                FAKE_GEMINI_MODE="ok",
                                QT_QPA_PLATFORM="offscreen", PATH=f"{tools}:/usr/bin:/bin",
                                DBUS_SESSION_BUS_ADDRESS=self.bus.stdout.readline().strip(),
                                TMPDIR=root)
        self.environment.pop("XDG_RUNTIME_DIR", None)
        self.tray = None

    def start_tray(self):
        self.tray = subprocess.Popen(self.claude.trusting([self.program]), env=self.environment,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            out = subprocess.run([self.program, "status", "--json"], env=self.environment,
                                 capture_output=True, text=True).stdout
            document = json.loads(out) if out.strip() else {}
            if document.get("source") == "tray" and document["providers"][0]["readings"]:
                return
            time.sleep(0.1)
        raise RuntimeError("the tray did not answer")

    def connect_antigravity(self):
        os.makedirs(os.path.join(self.environment["HOME"], ".gemini", "antigravity-cli"))
        subprocess.run([self.program, "antigravity", "connect"], env=self.environment, check=True,
                       stdout=subprocess.DEVNULL)

    def deliver(self, fraction, models):
        """One Antigravity status line of `models` quotas, through the connected bridge."""
        with open(os.path.join(self.environment["HOME"], ".gemini", "antigravity-cli", "settings.json")) as settings:
            command = json.load(settings)["statusLine"]["command"]
        quota = {f"model-{model}": {"remaining_fraction": fraction} for model in range(models)}
        subprocess.run(["/bin/sh", "-c", command], input=json.dumps({"quota": quota}), text=True,
                       env=self.environment, check=True, stdout=subprocess.DEVNULL)

    def close(self):
        for process in (self.tray, self.bus):
            if process:
                process.terminate()
                process.wait()
        self.claude.close()


def wall(command, environment):
    started = time.monotonic()
    subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def main():
    rows = []

    def report(name, value, budget, unit=""):
        rows.append((name, f"{value:.3f}{unit}", "" if budget is None else f"≤ {budget}{unit}",
                     "" if budget is None else ("✓" if value <= budget else "✗")))

    bare = [os.path.join(binary, "bench_bare_core")]
    with tempfile.TemporaryDirectory() as root:
        setup = Setup(root)
        try:
            environment = setup.environment
            served, fetched, bare_times, bare_trusting = [], [], [], []
            # Fetched first, with no tray yet on the bus; then the same with the tray answering. The
            # fetch runs where the Claude fake's certificate is trusted, and so does its bare program.
            fresh = setup.claude.trusting([setup.program, "status", "--json", "--fresh"])
            for _ in range(3):  # the page cache
                wall(fresh, environment)
                wall(bare, environment)
            for _ in range(repetitions):
                fetched.append(wall(fresh, environment))
                bare_trusting.append(wall(setup.claude.trusting(bare), environment))
            setup.connect_antigravity()
            setup.start_tray()
            for _ in range(3):
                wall([setup.program, "status", "--json"], environment)
            for _ in range(repetitions):
                served.append(wall([setup.program, "status", "--json"], environment))
                bare_times.append(wall(bare, environment))
            core = statistics.median(bare_times)
            report(f"status --json served by the tray / bare QCoreApplication "
                   f"({statistics.median(served) * 1000:.1f} ms / {core * 1000:.1f} ms)",
                   statistics.median(served) / core, 3)
            core_trusting = statistics.median(bare_trusting)
            # For information: node's own start is most of it, which no budget of ours can hold.
            report(f"status --json --fresh, Claude over HTTPS, Gemini's fake by node / bare QCoreApplication "
                   f"({statistics.median(fetched) * 1000:.1f} ms / {core_trusting * 1000:.1f} ms)",
                   statistics.median(fetched) / core_trusting, None)

            follow = subprocess.Popen([setup.program, "status", "--waybar", "--follow"], env=environment,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            lines = []
            reader = threading.Thread(target=lambda: lines.extend(iter(follow.stdout.readline, b"")), daemon=True)
            reader.start()
            deadline = time.monotonic() + 30
            while not lines and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(2)  # whatever the start itself brings
            before, shown = wakeups(follow.pid), len(lines)
            time.sleep(follow_seconds)
            idle = (wakeups(follow.pid) - before) * 60 / follow_seconds
            changes = len(lines) - shown
            follow.terminate()
            follow.wait()
            report(f"status --follow wakeups per minute, tray serving, idle ({changes} changes in "
                   f"{follow_seconds} s)", idle, 1)

            # A reader that reads nothing (a bar that hangs): the tray's large documents keep coming.
            read_end, write_end = os.pipe()
            fcntl.fcntl(write_end, 1031, 4096)  # F_SETPIPE_SZ: one page
            stalled = subprocess.Popen([setup.program, "status", "--json", "--follow"], env=environment,
                                       stdout=write_end, stderr=subprocess.DEVNULL)
            os.close(write_end)
            select.select([read_end], [], [], 30)
            setup.deliver(1.0, 400)
            time.sleep(2)  # the tray sends at most one document a second
            before = anonymous_kb(stalled.pid)
            for change in range(stalled_changes):
                setup.deliver((change % 50 + 1) / 100, 400)
                time.sleep(1.1)
            grown = (anonymous_kb(stalled.pid) - before) / 1024
            started = time.monotonic()
            stalled.terminate()
            try:
                stalled.wait(10)
            except subprocess.TimeoutExpired:
                stalled.kill()
                stalled.wait()
            ended = time.monotonic() - started
            os.close(read_end)
            report(f"status --follow, reader stalled: anonymous memory grown over {stalled_changes} "
                   "documents of 400 readings", grown, 1, " MiB")
            report("status --follow, reader stalled: SIGTERM to its end", ended, 1, " s")
        finally:
            setup.close()

    width = max(len(r[0]) for r in rows)
    for name, value, budget, verdict in rows:
        print(f"{name:<{width}}  {value:>20}  {budget:>12}  {verdict}")


if __name__ == "__main__":
    main()
