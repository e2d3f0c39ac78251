#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: [QUOTAGLASS_OUTPUT_SCALE=2] run-under-compositor.sh sway|kwin TEST [ARGS...]
# Starts the compositor headless on a 1280x800 output, runs TEST as its Wayland client with the
# protocol traced, and fails on a protocol error (and, on the layer shell, on any xdg window).
# Where the compositor cannot start here it says why and exits 77, which CTest counts as skipped.
set -u
compositor=$1
test=$2
shift 2

skip() {
    echo "SKIP: $*"
    exit 77
}

work=$(mktemp -d)
server=""
bus=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    [ -n "$bus" ] && kill "$bus" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
runtime=$work/runtime
client_runtime=$work/client
mkdir -m 700 "$runtime" "$client_runtime"

case $compositor in
sway)
    command -v sway >/dev/null || skip "sway is not installed"
    command -v grim >/dev/null || skip "grim is not installed"
    # QUOTAGLASS_OUTPUT_SCALE=2: the same logical screen, at twice the pixels.
    scale=${QUOTAGLASS_OUTPUT_SCALE:-1}
    printf 'output HEADLESS-1 resolution %dx%d position 0 0 scale %d\n' $((1280 * scale)) $((800 * scale)) \
        "$scale" >"$work/config"
    chmod 755 "$work"
    chmod 644 "$work/config"
    # sway refuses to run as root: as root it runs as nobody.
    as_user=""
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$runtime"
        as_user="setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups"
    fi
    env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman $as_user sway -c "$work/config" >"$work/server.log" 2>&1 &
    server=$!
    ;;
kwin)
    command -v kwin_wayland >/dev/null || skip "kwin_wayland is not installed"
    command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed"
    dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
    bus=$!
    for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
    # kwin_wayland carries a file capability that a container may not grant; through the dynamic
    # loader it starts without it (and then needs to be told its platform plugin is its own).
    launcher=""
    if ! kwin_wayland --version >/dev/null 2>&1; then
        launcher=$(sed -n 's/^.*\(\/lib[^ ]*ld-linux[^ ]*\.so\.[0-9]\).*$/\1/p' /proc/self/maps | head -n 1)
        [ -x "$launcher" ] || launcher=/lib64/ld-linux-x86-64.so.2
        KWIN_FORCE_OWN_QPA=1 "$launcher" "$(command -v kwin_wayland)" --version >/dev/null 2>&1 ||
            skip "kwin_wayland cannot run here"
    fi
    # KWin lets a client take screenshots when its desktop entry asks for the interface.
    mkdir -p "$work/share/applications"
    printf '[Desktop Entry]\nType=Application\nName=Test\nExec=%s\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
        "$(readlink -f "$test")" >"$work/share/applications/quotaglass-test.desktop"
    env XDG_RUNTIME_DIR="$runtime" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_FORCE_OWN_QPA=1 \
        XDG_DATA_DIRS="$work/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" XDG_CACHE_HOME="$work/cache" \
        QT_QPA_PLATFORM= $launcher "$(command -v kwin_wayland)" --virtual --no-lockscreen \
        --no-global-shortcuts --no-kactivities --socket quotaglass-test --width 1280 --height 800 \
        >"$work/server.log" 2>&1 &
    server=$!
    ;;
*)
    echo "unknown compositor: $compositor" >&2
    exit 2
    ;;
esac

socket=""
for _ in $(seq 100); do
    socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' -o -maxdepth 1 -type s -name 'quotaglass-test' |
        head -n 1)
    [ -n "$socket" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$socket" ]; then
    tail -n 20 "$work/server.log"
    skip "$compositor could not start here"
fi
if [ "$compositor" = kwin ]; then
    # The screenshot interface comes up after the socket.
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.kde.KWin 2>/dev/null | grep -q 'boolean true' && break
        sleep 0.1
    done
fi

env XDG_RUNTIME_DIR="$client_runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
    QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT=1 QUOTAGLASS_COMPOSITOR="$compositor" WAYLAND_DEBUG=1 \
    "$test" "$@" 2>"$work/client.log"
status=$?
# Everything but the protocol trace, for reading.
grep -v '^\[ *[0-9]*\.[0-9]*\] ' "$work/client.log"

if grep -q 'wl_display@1\.error' "$work/client.log"; then
    grep 'wl_display@1\.error' "$work/client.log"
    echo "FAIL: protocol error"
    status=1
fi
requests=$(grep -c ' -> ' "$work/client.log")
echo "protocol trace: $requests requests"
if [ "$compositor" = sway ]; then
    windows=$(grep -c 'get_xdg_surface' "$work/client.log")
    if [ "$windows" -ne 0 ]; then
        echo "FAIL: $windows xdg window(s) created beside the layer panel"
        status=1
    fi
fi
if [ "$status" -ne 0 ]; then
    echo "--- $compositor log (end)"
    tail -n 30 "$work/server.log"
fi
exit "$status"
