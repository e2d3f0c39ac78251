#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command on a private session bus with a real Secret Service (gnome-keyring) whose
# login keyring is new and unlocked, under a throw-away HOME.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The daemon takes its bus name after it has returned: the command starts once the name is owned, or
# its first lookup would have the bus start a second daemon beside it.
dbus-run-session -- sh -c '
    printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "the Secret Service did not start" >&2; exit 1; }
        sleep 0.1
    done
    "$@"' sh "$@"
