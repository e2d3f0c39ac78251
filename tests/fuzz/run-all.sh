#!/bin/sh
# SPDX-License-Identifier: MIT
# A longer run of every fuzz target: its executions and its findings, and a non-zero exit when any
# target found a crash. Usage: run-all.sh BUILD_DIR SECONDS
set -u
build=$1 seconds=$2
here=$(dirname "$0")
status=0
for target in "$build"/bin/fuzz_*; do
    name=${target##*/fuzz_}
    log=$(mktemp)
    if "$here/run-fuzzer.sh" "$target" "$here/corpus/$name" "$seconds" >"$log" 2>&1; then verdict=clean; else
        verdict=CRASHED status=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    printf '%-22s %10s executions in %ss, %s, %s\n' "$name" "${runs:-?}" "$seconds" "${coverage:-cov: ?}" "$verdict"
    [ "$verdict" = clean ] || tail -n 30 "$log"
    rm -f "$log"
done
exit $status
