#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: with-window-manager.sh TEST [ARGUMENTS...]
# Runs TEST as an X11 client of its own Xvfb (on a free display it picks itself) under xfwm4, so
# that focus and stacking are a real window manager's. Where Xvfb or xfwm4 is missing it says so
# and exits 77, which CTest counts as skipped.
set -u

skip() {
    echo "SKIP: $*"
    exit 77
}
for program in Xvfb xfwm4 xprop xdotool; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done

work=$(mktemp -d) || exit 1
server=""
manager=""
cleanup() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The window manager's settings and caches go into the work folder, not the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; skip "Xvfb could not start here"; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

xfwm4 --compositor=off >"$work/xfwm4.log" 2>&1 &
manager=$!
# The manager has taken the screen once it names itself on the root window.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$manager" 2>/dev/null || break
    sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    cat "$work/xfwm4.log"
    echo "FAIL: xfwm4 did not start"
    exit 1
fi

QT_QPA_PLATFORM=xcb "$@"
status=$?
if [ "$status" -ne 0 ]; then
    echo "--- xfwm4 log"
    cat "$work/xfwm4.log"
fi
exit "$status"
