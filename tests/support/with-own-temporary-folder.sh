#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test with a temporary folder of its own (TMPDIR) and fails it when it leaves anything
# there. Where there is no session runtime folder the test gets one too: Qt would make one in the
# temporary folder and keep it.
# Usage: with-own-temporary-folder.sh TEST [ARGUMENTS...]
set -u
folder=$(mktemp -d) || exit 1
# Like /tmp itself, for the tests that run a program as another user.
chmod 755 "$folder" && mkdir -m 1777 "$folder/tmp" || exit 1
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$folder/runtime" || exit 1
    XDG_RUNTIME_DIR=$folder/runtime
    export XDG_RUNTIME_DIR
fi
TMPDIR=$folder/tmp "$@"
status=$?
left=$(cd "$folder/tmp" && ls -A)
rm -rf "$folder"
if [ -n "$left" ]; then
    echo "left in the temporary folder:" $left
    [ "$status" -ne 0 ] || status=1
fi
# A test killed by a signal is reported as such.
[ "$status" -le 128 ] || [ "$status" -ge 160 ] || kill "-$((status - 128))" $$
exit "$status"
