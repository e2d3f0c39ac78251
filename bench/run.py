#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs every benchmark of bench/ side by side in one run and prints each figure against its budget,
# as the median of several repetitions. The memory and idle figures are of the real tray program on a
# virtual X server with a tray host and fakes for all four providers, beside a bare Qt tray program.
# Usage: run.py BUILD_DIR SOURCE_DIR [REPETITIONS]
# BENCH_CYCLES (default 600) sets the refresh cycles of the growth figure. Run as root for the PSS and
# private figures (our programs are not dumpable) and for Claude over HTTPS with a certificate of the run.
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from loopback import ClaudeServer  # bench/loopback.py, beside this file

build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 5
cycles = int(os.environ.get("BENCH_CYCLES", "600"))
binary = os.path.join(build, "bin")
fakes = os.path.join(source, "tests", "fakes")
rows = []
# The tray starts itself with glibc's per-thread caches of freed blocks off (src/app/main.cpp): the
# benchmarks that build its panel or run its main loop in a program of their own allocate as it does.
TRAY_MALLOC = {"GLIBC_TUNABLES": "glibc.malloc.tcache_count=0"}


def report(name, value, budget, unit="", verdict=True):
    """One row; budget None is a figure for information."""
    if budget is None:
        rows.append((name, f"{value:.3f}{unit}", "", ""))
        return
    ok = value <= budget
    rows.append((name, f"{value:.3f}{unit}", f"≤ {budget}{unit}", "✓" if ok else "✗"))


def info(name, text):
    rows.append((name, text, "", ""))


# --- what a process costs, read from outside -------------------------------------------------------

def cpu_seconds(pid):
    # Nanoseconds on a CPU, summed over the threads: finer than the clock ticks of /proc/<pid>/stat.
    total = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def thread_wakeups(pid):
    """Per thread: every time it went to sleep and was woken again, or was preempted."""
    counts = {}
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/status") as status:
                counts[thread] = sum(int(line.split()[1]) for line in status
                                     if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass
    return counts


def wakeups_between(before, after):
    # A thread that ended took its counts with it; one that began counts from zero.
    return sum(count - before.get(thread, 0) for thread, count in after.items())


def children_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")


def memory_kb(pid):
    """RSS and anonymous RSS, and where they can be read PSS and private memory.

    "Private" is anonymous plus private dirty memory, what quitting frees: the dirty pages only this
    process holds (its heap, stacks and relocated library data) and its clean anonymous pages. A clean page of a file stays in the page
    cache when the process ends, yet counts as private while no other process maps it: so a library
    only we use counts whole on a quiet machine, since the kernel maps a file's large folios at once.
    That figure, "PrivateMapped", is reported beside it."""
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "RssAnon"):
                figures[name] = int(value.split()[0])
    # Our programs are not dumpable, so their smaps are readable by root alone.
    try:
        pss = freed = mapped = 0
        file_backed = False
        with open(f"/proc/{pid}/smaps") as smaps:
            for line in smaps:
                fields = line.split()
                if not fields[0].endswith(":"):
                    # A mapping's first line: range, permissions, offset, device, inode[, path].
                    file_backed = len(fields) > 5 and not fields[5].startswith("[")
                elif fields[0] == "Pss:":
                    pss += int(fields[1])
                elif fields[0] == "Private_Dirty:":
                    freed += int(fields[1])
                    mapped += int(fields[1])
                elif fields[0] == "Private_Clean:":
                    freed += 0 if file_backed else int(fields[1])
                    mapped += int(fields[1])
        figures.update(Pss=pss, Private=freed, PrivateMapped=mapped)
    except (PermissionError, FileNotFoundError):
        pass
    return figures


# --- a desktop of our own: Xvfb, a session bus, a tray host, optionally a Secret Service ---------

class Desktop:
    def __init__(self, home, keyring):
        self.processes = []
        self.home = home
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(xvfb)
        with os.fdopen(read) as displayfd:
            self.display = ":" + displayfd.readline().strip()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        self.bus = bus.stdout.readline().strip()
        self.environment = dict(os.environ, DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus, HOME=home,
                                XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                                XDG_RUNTIME_DIR=tempfile.mkdtemp(dir=home))
        self.environment.pop("QT_QPA_PLATFORM", None)
        if keyring:
            subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"bench",
                           env=self.environment, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
        if os.path.exists(xfconfd):
            self.spawn([xfconfd])
        self.spawn(["xfce4-panel"])
        time.sleep(3)

    def spawn(self, command, **kwargs):
        process = subprocess.Popen(command, env=kwargs.pop("env", self.environment), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def call(self, destination, path, method, *arguments):
        return subprocess.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                               "--method", method, *arguments], env=self.environment, capture_output=True,
                              text=True, timeout=10).returncode == 0

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        subprocess.run(["pkill", "-f", f"gnome-keyring-daemon.*{self.home}"], check=False)


def program_tree(root, server):
    """The program in a folder of its own, with fakes for all four providers; returns its environment."""
    prefix = os.path.join(root, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    for program in ("quotaglass", "quotaglass-tray"):
        shutil.copy2(os.path.join(binary, program), os.path.join(prefix, "bin"))
    shutil.copytree(os.path.join(build, "share"), os.path.join(prefix, "share"))
    shutil.copytree(os.path.join(build, "libexec"), os.path.join(prefix, "libexec"))
    shutil.copy2(os.path.join(fakes, "fake-gemini-helper.mjs"), os.path.join(prefix, "share", "quotaglass",
                                                                              "gemini-quota.mjs"))
    config = os.path.join(root, "config", "Quotaglass")
    os.makedirs(config)
    with open(os.path.join(config, "Quotaglass.conf"), "w") as settings:
        settings.write("[General]\n"
                       f"codexExecutable={os.path.join(fakes, 'fake-codex')}\n"
                       f"geminiExecutable={os.path.join(fakes, 'fake-codex')}\n"
                       "refreshSeconds=60\n")
    claude = os.path.join(root, "claude")
    os.makedirs(claude)
    with open(os.path.join(claude, ".credentials.json"), "w") as credentials:
        credentials.write('{"claudeAiOauth":{"accessToken":"sk-bench-token"}}')
    os.makedirs(os.path.join(root, "home"))
    return os.path.join(prefix, "bin", "quotaglass"), {
        "HOME": os.path.join(root, "home"), "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_DATA_HOME": os.path.join(root, "data"), "CLAUDE_CONFIG_DIR": claude,
        "QUOTAGLASS_CLAUDE_API_BASE_URL": server.base + "ok/", "FAKE_CODEX_MODE": "normal",
        "FAKE_GEMINI_MODE": "ok",
    }


def connect_antigravity(program, environment):
    # The Antigravity CLI is installed: connecting needs its folder.
    os.makedirs(os.path.join(environment["HOME"], ".gemini", "antigravity-cli"), exist_ok=True)
    subprocess.run([program, "antigravity", "connect"], env=environment, check=True, stdout=subprocess.DEVNULL)
    settings = os.path.join(environment["HOME"], ".gemini", "antigravity-cli", "settings.json")
    with open(settings) as file:
        command = json.load(file)["statusLine"]["command"]
    subprocess.run(["/bin/sh", "-c", command], env=environment, check=True, stdout=subprocess.DEVNULL,
                   input=b'{"plan_tier":"Ultra","quota":{"gemini-3-pro":{"remaining_fraction":0.2}}}')


class TrayProgram:
    """The tray application on the desktop, reached as a desktop reaches it: over its tray item."""

    def __init__(self, desktop, root, claude):
        self.desktop = desktop
        program, extra = program_tree(root, claude)
        self.environment = dict(desktop.environment, **extra)
        connect_antigravity(program, self.environment)
        os.sync()  # the program was just copied: see run_memory
        self.process = desktop.spawn(claude.trusting([program]), env=self.environment)
        self.item = f"org.kde.StatusNotifierItem-{self.process.pid}-1"

    def item_call(self, method, *arguments):
        return self.desktop.call(self.item, "/StatusNotifierItem", f"org.kde.StatusNotifierItem.{method}",
                                 *arguments)

    def toggle_panel(self):
        return self.item_call("Activate", "1200", "20")

    def refresh(self):
        return self.item_call("SecondaryActivate", "1200", "20")


def run_memory(keyring, results, with_cycles):
    with tempfile.TemporaryDirectory() as root:
        desktop = Desktop(os.path.join(root, "desktop"), keyring)
        claude = ClaudeServer(os.path.join(root, "claude.log"))
        try:
            # A program's pages still dirty in the page cache (just built) count as its private memory:
            # written back first, they count as what they are.
            os.sync()
            bare = desktop.spawn([os.path.join(binary, "bench_bare_tray"), "--show-at", "10", "--hide-at", "15",
                                  "--exit-at", "3600"])
            started = time.monotonic()
            tray = TrayProgram(desktop, os.path.join(root, "program"), claude)

            def at(second):
                time.sleep(max(0.0, started + second - time.monotonic()))

            at(8)  # start-up and the first cycle
            results["bare hidden"].append(memory_kb(bare.pid))
            results["never opened"].append(memory_kb(tray.process.pid))
            at(12)  # the bare panel shows at 10 s
            results["bare shown"].append(memory_kb(bare.pid))
            opened = tray.toggle_panel()
            at(14)
            results["opened"].append(memory_kb(tray.process.pid) if opened else None)
            tray.toggle_panel()
            at(18)  # the bare panel hid at 15 s
            results["closed"].append(memory_kb(tray.process.pid) if opened else None)
            results["bare closed"].append(memory_kb(bare.pid))
            if not with_cycles or cycles <= 0:
                return
            # The panel's font engines go once it has stayed closed a minute: seen here, and the
            # growth measured after it.
            at(80)
            results["closed a minute"].append(memory_kb(tray.process.pid) if opened else None)
            results["bare a minute"].append(memory_kb(bare.pid))
            # Growth after the heap has settled: from cycle 100 to the last one.
            settled = None
            for cycle in range(cycles):
                if not tray.refresh():
                    return
                time.sleep(0.3)
                if cycle == min(99, cycles // 2):
                    time.sleep(1)
                    settled = (cycle + 1, memory_kb(tray.process.pid))
            time.sleep(2)
            last = memory_kb(tray.process.pid)
            results["growth"].append((last["VmRSS"] - settled[1]["VmRSS"]) / (cycles - settled[0]) * 1000 / 1024)
        finally:
            claude.close()
            desktop.close()


def run_panel_open(results):
    """From the call that opens the panel to its first frame, beside the bare program showing its own."""
    first_frame = os.path.join(binary, "bench_first_frame")
    with tempfile.TemporaryDirectory() as root:
        desktop = Desktop(os.path.join(root, "desktop"), False)
        claude = ClaudeServer(os.path.join(root, "claude.log"))
        try:
            bare = desktop.spawn([os.path.join(binary, "bench_bare_tray"), "--exit-at", "3600"])
            tray = TrayProgram(desktop, os.path.join(root, "program"), claude)
            time.sleep(8)

            def frame(*call):
                out = subprocess.run([first_frame, "3000", "gdbus", "call", "--session", *call],
                                     env=desktop.environment, capture_output=True, text=True, timeout=20)
                return float(out.stdout) if out.returncode == 0 and out.stdout.strip() else None

            bare_call = ["--dest", "dev.quotaglass.BenchBare", "--object-path", "/panel", "--method"]
            tray_call = ["--dest", tray.item, "--object-path", "/StatusNotifierItem", "--method",
                         "org.kde.StatusNotifierItem.Activate", "1200", "20"]
            for _ in range(max(repetitions, 7)):
                results["tray"].append(frame(*tray_call))
                time.sleep(0.5)
                tray.toggle_panel()
                time.sleep(1)
                results["bare"].append(frame(*bare_call, "org.qtproject.Qt.QWidget.show"))
                time.sleep(0.5)
                desktop.call("dev.quotaglass.BenchBare", "/panel", "org.qtproject.Qt.QWidget.hide")
                time.sleep(1)
        finally:
            claude.close()
            desktop.close()


def run_idle(results):
    span_start, span_end = 10, 130  # two cycles, at 60 s and 120 s after the start
    with tempfile.TemporaryDirectory() as root:
        desktop = Desktop(os.path.join(root, "desktop"), False)
        claude = ClaudeServer(os.path.join(root, "claude.log"))
        try:
            tray = TrayProgram(desktop, os.path.join(root, "program"), claude)
            started = time.monotonic()
            pid = tray.process.pid
            samples, woken, previous = {}, {}, thread_wakeups(pid)
            for second in range(span_start, span_end + 1):
                time.sleep(max(0.0, started + second - time.monotonic()))
                now = thread_wakeups(pid)
                woken[second] = wakeups_between(previous, now)  # during the second before
                previous = now
                samples[second] = (cpu_seconds(pid), children_cpu_seconds(pid))
            cpu = samples[span_end][0] - samples[span_start][0]
            results["cpu"].append(cpu / (span_end - span_start) * 100)
            results["children"].append(samples[span_end][1] - samples[span_start][1])
            # Between cycles: from 5 s after a cycle to 5 s before the next one.
            quiet = [(span_start, 55), (65, 115)]
            quiet_wakeups = sum(woken[second] for a, b in quiet for second in range(a + 1, b + 1))
            results["wakeups"].append(quiet_wakeups / sum(b - a for a, b in quiet) * 60)
            results["all wakeups"].append(sum(woken[second] for second in range(span_start + 1, span_end + 1))
                                          / (span_end - span_start) * 60)
        finally:
            claude.close()
            desktop.close()


def run_status_cost(results):
    """The command line against fakes that answer at once, beside a bare QCoreApplication: the Gemini
    helper's fake run by node, as the real helper is, and Claude over HTTPS."""
    with tempfile.TemporaryDirectory() as root:
        claude = ClaudeServer(os.path.join(root, "claude.log"))
        try:
            program, extra = program_tree(os.path.join(root, "program"), claude)
            tools = os.path.join(root, "tools")
            os.makedirs(tools)
            answers = {
                "codex": "#!/bin/sh\nread a\necho '{\"id\":1,\"result\":{}}'\nread b\nread c\n"
                         "echo '{\"id\":2,\"result\":{\"rateLimits\":{\"primary\":{\"usedPercent\":25,"
                         "\"windowDurationMins\":300}}}}'\ncat >/dev/null\n",
            }
            for name, text in answers.items():
                path = os.path.join(tools, name)
                with open(path, "w") as script:
                    script.write(text)
                os.chmod(path, 0o755)
            with open(os.path.join(extra["XDG_CONFIG_HOME"], "Quotaglass", "Quotaglass.conf"), "w") as settings:
                settings.write(f"[General]\ncodexExecutable={tools}/codex\ngeminiExecutable={tools}/codex\n")
            environment = dict(os.environ, **extra, QT_QPA_PLATFORM="offscreen",
                               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                               PATH=f"{tools}:/usr/bin:/bin")
            connect_antigravity(program, environment)

            def wall(command):
                started = time.monotonic()
                subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
                return time.monotonic() - started

            for _ in range(3):  # warm the page cache
                wall(claude.trusting([program, "status", "--json"]))
            for _ in range(max(repetitions, 9)):
                results["status"].append(wall(claude.trusting([program, "status", "--json"])))
                results["bare"].append(wall(claude.trusting([os.path.join(binary, "bench_bare_core")])))
        finally:
            claude.close()


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def wanted(section):
    """BENCH_ONLY=stall,desktop runs only those sections (inprocess, stall, desktop, status, accounts, day)."""
    only = os.environ.get("BENCH_ONLY")
    return not only or section in only.split(",")


def main():
    if wanted("inprocess"):
        # In process, with Google Benchmark.
        result = subprocess.run([os.path.join(binary, "bench_inprocess"), "--benchmark_format=json",
                                 f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true"],
                                check=True, capture_output=True, text=True)
        medians = {b["run_name"]: b for b in json.loads(result.stdout)["benchmarks"]
                   if b.get("aggregate_name") == "median"}
        # Up to the fetches a cycle runs at once all overlap; each that many more adds one
        # provider's time (for information).
        by_sources = {int(name.split("/")[1]): result for name, result in medians.items()
                  if name.startswith("cycleConcurrency/")}
        for sources, result in sorted(by_sources.items()):
            report(f"cycle concurrency, {sources} sources (cycle / one provider's time)", result["ratio"],
                   1.05 if sources <= result["atOnce"] else None)
        # A real answer is about 1 KB and parses in microseconds: the ratio is for information only.
        for parser in ("codex", "gemini", "antigravity", "claude"):
            report(f"parse overhead, {parser} (decode + parse / decode)",
                   medians[f"parseOverhead/{parser}/manual_time"]["ratio"], None)

    if wanted("stall"):
        # The main loop under the worst answers of the real shapes, with the dashboard shown.
        stalls, turns = [], []
        for _ in range(repetitions):
            out = subprocess.run([os.path.join(binary, "bench_stall"), os.path.join(fakes, "fake-codex"),
                                  os.path.join(fakes, "fake-gemini-helper.mjs")], capture_output=True, text=True,
                                 env=dict(os.environ, **TRAY_MALLOC))
            figures = json.loads(out.stdout) if out.stdout.strip() else {}
            if not figures.get("payloadsRead"):
                # Without the worst answers read the figures would measure an idle panel.
                print("bench_stall: the worst answers were not read: " + out.stderr.strip()[-300:], file=sys.stderr)
                figures = {"maxGapMs": float("nan"), "maxTurnCpuMs": float("nan")}
            stalls.append(figures["maxGapMs"])
            turns.append(figures["maxTurnCpuMs"])
        report("longest main-thread turn, CPU, worst-case answers, panel shown", statistics.median(turns), 12, " ms")
        report("longest main-loop gap, wall, worst-case answers, panel shown", statistics.median(stalls), 16, " ms")

    if wanted("desktop"):
        if shutil.which("Xvfb") and shutil.which("xfce4-panel"):
            readable = os.geteuid() == 0
            if not readable:
                info("PSS and private memory", "left out: our programs are not dumpable, reading them needs root")
            for keyring in (True, False):  # the judged rows first
                memory = {key: [] for key in ("bare hidden", "never opened", "bare shown", "opened", "closed",
                                              "bare closed", "closed a minute", "bare a minute", "growth")}
                for repetition in range(max(3, repetitions // 2)):
                    run_memory(keyring, memory, repetition == 0)
                bus = "keyring on the bus" if keyring else "no keyring"
                # Judged with the keyring on the bus, as a desktop has it, and on anonymous plus private
                # dirty memory (what quitting frees, steady on a shared machine); PSS is beside it.
                for phase, bare, budget in (("never opened", "bare hidden", 1.10), ("opened", "bare shown", 1.30),
                                            ("closed", "bare closed", 1.15)):
                    if median([m["VmRSS"] if m else None for m in memory[phase]]) is None:
                        info(f"memory, panel {phase} ({bus})", "n/a (the tray item did not answer)")
                        continue

                    def figures(figure):
                        return (median([m.get(figure) if m else None for m in memory[phase]]),
                                median([m.get(figure) for m in memory[bare]]))

                    for figure in ("VmRSS", "Private", "PrivateMapped"):
                        ours, theirs = figures(figure)
                        if ours is None or theirs is None:
                            continue
                        name = {"VmRSS": "RSS", "Private": "anonymous + private dirty",
                                "PrivateMapped": "private with clean file pages"}[figure]
                        beside = ""
                        if figure == "Private":
                            pss = figures("Pss")
                            beside = f"; PSS {pss[0] / 1024:.2f} / {pss[1] / 1024:.2f} MiB"
                        report(f"memory {name}, panel {phase} / bare {bare.split()[1]} ({bus}): {ours / 1024:.2f} MiB"
                               f" / {theirs / 1024:.2f} MiB{beside}", ours / theirs,
                               budget if figure == "Private" and keyring else None)
                # What the panel leaves behind once closed, beside what the bare program's leaves.
                kept = [(c["Private"] - n["Private"]) / 1024 for c, n in zip(memory["closed"], memory["never opened"])
                        if c and n and "Private" in c]
                bare_kept = [(c["Private"] - n["Private"]) / 1024
                             for c, n in zip(memory["bare closed"], memory["bare hidden"]) if "Private" in c]
                if kept and bare_kept:
                    info(f"kept after closing, closed − never opened ({bus}), tray / bare",
                         f"{median(kept):.2f} / {median(bare_kept):.2f} MiB")
                later, bare_later = median([m["Private"] if m and "Private" in m else None
                                            for m in memory["closed a minute"]]), \
                    median([m.get("Private") for m in memory["bare a minute"]])
                if later and bare_later:
                    report(f"memory anonymous + private dirty, panel closed a minute / bare ({bus}, one run): "
                           f"{later / 1024:.2f} MiB / {bare_later / 1024:.2f} MiB", later / bare_later, None)
                if memory["growth"]:
                    report(f"growth per 1,000 cycles ({bus}, {cycles} cycles)", median(memory["growth"]),
                           0.5 if keyring else None, " MiB")
            opening = {"tray": [], "bare": []}
            run_panel_open(opening)
            tray_open, bare_open = median(opening["tray"]), median(opening["bare"])
            if tray_open is None or bare_open is None:
                info("panel open to first frame", "n/a (no frame seen)")
            else:
                report(f"panel open to first frame / bare show to frame ({tray_open:.1f} ms / {bare_open:.1f} ms)",
                       tray_open / bare_open, 2.5)
            # The first opening's longest main-thread turn, built as a click builds it, beside the
            # panel built in one turn (the program before it was built in turns).
            panel_open = os.path.join(binary, "bench_panel_open")
            desktop = Desktop(tempfile.mkdtemp(), False) if os.path.exists(panel_open) else None
            try:
                for accounts in (1, 10):
                    if desktop is None:
                        info(f"first panel open, longest main-thread turn, {accounts} per provider", "n/a")
                        continue
                    turns = {"in turns": [], "at once": []}
                    for _ in range(max(repetitions, 5)):
                        for way, extra in (("in turns", []), ("at once", ["at-once"])):
                            out = subprocess.run([panel_open, str(accounts), *extra],
                                                 env=dict(desktop.environment, **TRAY_MALLOC),
                                                 capture_output=True, text=True, timeout=60)
                            if out.returncode == 0:
                                turns[way].append(json.loads(out.stdout)["maxTurnCpuMs"])
                    if turns["in turns"] and turns["at once"]:
                        report(f"first panel open, longest main-thread turn, CPU, {accounts} per provider "
                               f"(at once {median(turns['at once']):.1f} ms)", median(turns["in turns"]), 12, " ms")
            finally:
                if desktop:
                    shutil.rmtree(desktop.home, ignore_errors=True)
                    desktop.close()
            idle = {key: [] for key in ("cpu", "children", "wakeups", "all wakeups")}
            for _ in range(max(1, repetitions // 3)):
                run_idle(idle)
            report("own wakeups per minute between cycles, idle", median(idle["wakeups"]), 2)
            report("own wakeups per minute including cycles, idle", median(idle["all wakeups"]), None)
            report("own CPU at idle including cycles", median(idle["cpu"]), 0.02, " % of a core")
            report("children's CPU over two cycles", median(idle["children"]) * 1000, None, " ms")
        else:
            info("memory and idle on a virtual desktop", "skipped: Xvfb or xfce4-panel missing")

    if wanted("status"):
        cost = {"status": [], "bare": []}
        run_status_cost(cost)
        status, bare = median(cost["status"]), median(cost["bare"])
        # Served and fetched against instant fakes, with their goals, are bench/status.py's.
        report(f"status --json, no tray, Claude over HTTPS / bare QCoreApplication ({status * 1000:.0f} ms / "
               f"{bare * 1000:.0f} ms)", status / bare, None)

    if wanted("accounts"):
        # Two accounts per provider fetched for real; the cycle may take no longer than its slowest fetch.
        output = subprocess.run([os.path.join(binary, "bench_accounts"), fakes], capture_output=True, text=True,
                                timeout=600).stdout
        ratio = re.search(r"median ([0-9.]+), max ([0-9.]+)", output)
        per = re.search(r"RSS ([0-9.]+) kB, PSS ([0-9.]+) kB, private ([0-9.]+) kB", output)
        if ratio and per:
            report("cycle wall / slowest fetch, two accounts per provider (max of 11)", float(ratio.group(2)), 1.05)
            info("memory per added account (RSS / PSS / private)",
                 f"{per.group(1)} / {per.group(2)} / {per.group(3)} kB")
        else:
            info("accounts", "n/a (bench_accounts gave no figures)")

    if wanted("day"):
        import day  # bench/day.py, beside this file

        day.section(sys.modules[__name__])

    width = max((len(r[0]) for r in rows), default=0)
    for name, value, budget, verdict in rows:
        print(f"{name:<{width}}  {value:>20}  {budget:>12}  {verdict}")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
