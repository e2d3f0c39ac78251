#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test where the hosts file sends "localhost" to an address of this machine off loopback
# (named in QUOTAGLASS_LOCALHOST_ELSEWHERE), in a private mount namespace. Exits 77 (skipped)
# where there is no such address or no such namespace can be made.
# Usage: with-localhost-elsewhere.sh TEST [ARGUMENTS...]
set -eu
elsewhere=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9]+(\.[0-9]+){3}$' | grep -v '^127\.' | head -n 1 || true)
if [ -z "$elsewhere" ] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "no address off loopback or no private mount namespace here: skipped"
    exit 77
fi
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
printf '%s localhost\n' "$elsewhere" >"$hosts"
unshare --mount --propagation private sh -c '
    hosts=$1 elsewhere=$2
    shift 2
    mount --bind "$hosts" /etc/hosts || exit 1
    QUOTAGLASS_LOCALHOST_ELSEWHERE=$elsewhere exec "$@"' sh "$hosts" "$elsewhere" "$@"
