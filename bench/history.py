#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The history's benchmarks: the main-loop stall with the history written, and the file's size after
# 90 days of refreshes every 60 s of all four providers.
# Usage: history.py BUILD_DIR SOURCE_DIR [REPETITIONS]
import json
import os
import statistics
import subprocess
import sys
import tempfile

build, source = sys.argv[1], sys.argv[2]
repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 5
binary = os.path.join(build, "bin")
fakes = os.path.join(source, "tests", "fakes")
rows = []

stalls = []
for _ in range(repetitions):
    with tempfile.TemporaryDirectory() as folder:
        try:
            out = subprocess.run([os.path.join(binary, "bench_stall"), os.path.join(fakes, "fake-codex"),
                                  os.path.join(fakes, "fake-gemini-helper.mjs"),
                                  os.path.join(folder, "history.sqlite3")], capture_output=True, text=True, timeout=120)
            stalls.append(json.loads(out.stdout)["maxGapMs"] if out.stdout.strip() else float("nan"))
        except subprocess.TimeoutExpired:
            stalls.append(float("nan"))
stall = statistics.median(stalls)
rows.append(("main-loop stall with the history written (longest gap)", f"{stall:.3f} ms", "≤ 16 ms",
             "✓" if stall <= 16 else "✗"))

with tempfile.TemporaryDirectory() as folder:
    out = subprocess.run([os.path.join(binary, "bench_history_size"), folder], check=True, capture_output=True,
                         text=True)
    figures = json.loads(out.stdout)
megabytes = figures["bytes"] / 1e6
rows.append((f"history file after 90 days of 60 s refreshes of four providers ({figures['rows']} rows)",
             f"{megabytes:.2f} MB", "≤ 5 MB", "✓" if megabytes <= 5 else "✗"))

width = max(len(r[0]) for r in rows)
for name, value, budget, verdict in rows:
    print(f"{name:<{width}}  {value:>18}  {budget:>10}  {verdict}")
