#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs every benchmark of bench/ side by side in one run and prints each figure as a ratio (or
# the measured value) against its budget, as the median of several repetitions.
# Usage: run.py BUILD_DIR SOURCE_DIR [REPETITIONS]
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

build, source = sys.argv[1], sys.argv[2]
repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 5
binary = os.path.join(build, "bin")
fakes = os.path.join(source, "tests", "fakes")
rows = []


def report(name, value, budget, unit="", lower_is_better=True):
    ok = value <= budget if lower_is_better else value >= budget
    rows.append((name, f"{value:.3f}{unit}", f"≤ {budget}{unit}", "ok" if ok else "OVER BUDGET"))


def cpu_seconds(pid):
    # Nanoseconds on a CPU, summed over the threads: finer than the clock ticks of /proc/<pid>/stat.
    total = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{thread}/schedstat") as schedstat:
            total += int(schedstat.read().split()[0])
    return total / 1e9


def quiet_environment(home):
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_DATA_HOME=os.path.join(home, "data"), QT_QPA_PLATFORM="offscreen",
                       DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    return environment


# 1 and 2: in process, with Google Benchmark.
result = subprocess.run([os.path.join(binary, "bench_inprocess"), "--benchmark_format=json",
                         f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true"],
                        check=True, capture_output=True, text=True)
medians = {b["run_name"]: b for b in json.loads(result.stdout)["benchmarks"] if b.get("aggregate_name") == "median"}
report("cycle concurrency (cycle / one provider's time)", medians["cycleConcurrency/iterations:3/manual_time"]["ratio"],
       1.05)
for parser in ("codex", "gemini", "antigravity", "claude"):
    report(f"parse overhead, {parser} (decode + parse / decode)",
           medians[f"parseOverhead/{parser}/manual_time"]["ratio"], 1.3)

# 3 and 5: the main loop under maximal payloads with the dashboard shown, and its resident set.
stalls, rss = [], []
for _ in range(repetitions):
    out = subprocess.run([os.path.join(binary, "bench_stall"), os.path.join(fakes, "fake-codex"),
                          os.path.join(fakes, "fake-gemini-helper.mjs")], check=True, capture_output=True, text=True)
    figures = json.loads(out.stdout)
    stalls.append(figures["maxGapMs"])
    rss.append(figures["rssKb"])
report("main-loop stall (longest gap)", statistics.median(stalls), 16, " ms")
bare_rss = statistics.median(
    int(subprocess.run([os.path.join(binary, "bench_bare_tray"), "--show", "1"], check=True, capture_output=True,
                       text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout)
    for _ in range(repetitions))
report(f"memory (after a cycle, panel shown: {statistics.median(rss)} kB / bare {bare_rss} kB)",
       statistics.median(rss) / bare_rss, 1.35)

# 4: idle cost over a fixed span, the tray application against the bare tray program.
# The span ends before the program, finding no tray host on the offscreen platform, opens its panel
# as a window after 30 s: what is measured is the tray application with its panel closed.
span = 20
with tempfile.TemporaryDirectory() as home:
    processes = {
        "quotaglass": subprocess.Popen([os.path.join(binary, "quotaglass")], env=quiet_environment(home),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
        "bare": subprocess.Popen([os.path.join(binary, "bench_bare_tray"), str(span + 30)],
                                 env=quiet_environment(home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
    }
    time.sleep(4)  # start-up and the first refresh are not idle
    before = {name: cpu_seconds(p.pid) for name, p in processes.items()}
    time.sleep(span)
    used = {name: cpu_seconds(p.pid) - before[name] for name, p in processes.items()}
    for p in processes.values():
        p.kill()
        p.wait()
share = used["quotaglass"] / span * 100
rows.append((f"idle CPU over {span} s: quotaglass {used['quotaglass'] * 1000:.1f} ms, bare tray "
             f"{used['bare'] * 1000:.1f} ms",
             f"{share:.3f} % of a core", "≤ 0.05 %", "ok" if share <= 0.05 else "OVER BUDGET"))

# 6: the command-line mode against its slowest peer (a Codex app-server that takes one second).
delay = 1.0
with tempfile.TemporaryDirectory() as home:
    os.makedirs(os.path.join(home, "config", "Quotaglass"))
    with open(os.path.join(home, "config", "Quotaglass", "Quotaglass.conf"), "w") as config:
        config.write(f"[General]\ncodexExecutable={os.path.join(fakes, 'fake-codex')}\n")
    environment = quiet_environment(home)
    environment.update(FAKE_CODEX_MODE="slow", FAKE_CODEX_DELAY=str(delay))
    walls = []
    for _ in range(repetitions):
        started = time.monotonic()
        subprocess.run([os.path.join(binary, "quotaglass"), "status", "--json"], check=True, env=environment,
                       stdout=subprocess.DEVNULL)
        walls.append(time.monotonic() - started)
    report("command line (status --json / slowest peer's time)", statistics.median(walls) / delay, 1.2)

width = max(len(r[0]) for r in rows)
for name, value, budget, verdict in rows:
    print(f"{name:<{width}}  {value:>18}  {budget:>10}  {verdict}")
