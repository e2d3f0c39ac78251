#!/bin/sh
# SPDX-License-Identifier: MIT
# Replays a target's seed corpus and explores for SECONDS seconds. New inputs go to a throw-away
# folder, so the corpus in the tree is only read. A fixed SEED makes a run repeatable; without one
# libFuzzer picks a fresh seed. Usage: run-fuzzer.sh TARGET SEEDS SECONDS [SEED]
set -eu
target=$1 seeds=$2 seconds=$3 seed=${4:-0}
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -seed="$seed" "$found" "$seeds"
