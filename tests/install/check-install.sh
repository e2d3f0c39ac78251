#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, moves it elsewhere, checks the tree and the
# desktop files, and runs the installed program with nothing but the installed files.
# Usage: check-install.sh CMAKE BUILD_DIR FAKES_DIR
set -eu
cmake=$1 build=$2 fakes=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/staged" >/dev/null
# A relocated prefix must work as well.
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

status=0
for file in bin/quotaglass bin/quotaglass-tray libexec/quotaglass/quotaglass-https share/quotaglass/gemini-quota.mjs share/quotaglass/icons/chart.bar.xaxis.svg \
    share/applications/dev.quotaglass.Quotaglass.desktop share/metainfo/dev.quotaglass.Quotaglass.metainfo.xml \
    share/icons/hicolor/scalable/apps/dev.quotaglass.Quotaglass.svg \
    share/icons/hicolor/48x48/apps/dev.quotaglass.Quotaglass.png \
    share/icons/hicolor/256x256/apps/dev.quotaglass.Quotaglass.png share/doc/quotaglass/LICENSE \
    share/man/man1/quotaglass.1.gz share/bash-completion/completions/quotaglass \
    share/zsh/vendor-completions/_quotaglass share/fish/vendor_completions.d/quotaglass.fish \
    share/dbus-1/interfaces/dev.quotaglass.Quotaglass1.xml; do
    [ -e "$prefix/$file" ] || { echo "missing from the installation: $file"; status=1; }
done
for program in bin/quotaglass bin/quotaglass-tray libexec/quotaglass/quotaglass-https; do
    [ -x "$prefix/$program" ] || { echo "$program is not executable"; status=1; }
done
if find "$prefix" -name 'test_*' | grep -q .; then echo "tests were installed"; status=1; fi

desktop-file-validate "$prefix/share/applications/dev.quotaglass.Quotaglass.desktop" || status=1
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/dev.quotaglass.Quotaglass.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; status=1; }

# The installed HTTPS helper answers a request from the installed files alone (nothing listens on port 1).
answer=$(printf '{"url":"https://127.0.0.1:1/","headers":[],"transferTimeoutMs":5000,"overallTimeoutMs":5000,"maxBody":10}' |
    env -i PATH=/usr/bin:/bin "$prefix/libexec/quotaglass/quotaglass-https")
[ "$answer" = '{"failure":"connection","status":0}' ] || { echo "installed HTTPS helper answered: $answer"; status=1; }

# The installed program on its own: a throw-away home, a gemini that is no Gemini CLI. The helper
# must be found among the installed files (else the text would say it is missing).
mkdir -p "$work/home" "$work/config/Quotaglass"
printf '#!/bin/sh\n' >"$work/gemini"
chmod +x "$work/gemini"
printf '[General]\ngeminiExecutable=%s\ncodexExecutable=%s\n' "$work/gemini" "$fakes/fake-codex" \
    >"$work/config/Quotaglass/Quotaglass.conf"
output=$(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$prefix/bin/quotaglass" status --json)
echo "$output" | python3 -c '
import json, sys
status = json.load(sys.stdin)
providers = {p["id"]: p for p in status["providers"]}
assert [p["id"] for p in status["providers"]] == ["codex", "antigravity", "claude", "gemini"], status
assert [r["id"] for r in providers["codex"]["readings"]] == ["codex-primary", "codex-secondary"], providers["codex"]
assert providers["gemini"]["error"].startswith("Tato instalace Gemini CLI"), providers["gemini"]
' || { echo "installed status --json: $output"; status=1; }
exit $status
