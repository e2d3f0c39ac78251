#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test where no node can be found: the system's program folders are covered by empty ones in a
# private mount namespace. Exits 77 (skipped) where no such namespace can be made.
# Usage: without-system-node.sh TEST [ARGUMENTS...]
set -eu
if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "no private mount namespace here: skipped"
    exit 77
fi
exec unshare --mount --propagation private sh -c '
    for folder in /usr/local/bin /usr/bin /bin /opt/homebrew/bin /opt/homebrew/opt/node/bin; do
        if [ -d "$folder" ] && [ ! -L "$folder" ]; then mount -t tmpfs none "$folder" || exit 1; fi
    done
    QUOTAGLASS_SYSTEM_NODE_HIDDEN=1 exec "$@"' sh "$@"
