#!/bin/bash
# SPDX-License-Identifier: MIT
# The manual page renders without a warning, and it and the bash completion know every command and
# every option the program's own help lists.
# Usage: check-manual.sh PROGRAM MANUAL COMPLETION
set -eu
program=$1 manual=$2 completion=$3
status=0

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man --warnings: $warnings"; status=1; }
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$manual" 2>/dev/null)

for command in status refresh history account antigravity; do
    grep -q "quotaglass $command" <<<"$text" || { echo "the manual has no 'quotaglass $command'"; status=1; }
    grep -qw "$command" "$completion" || { echo "the completion lacks the command $command"; status=1; }
    help=$("$program" "$command" --help 2>/dev/null) || continue
    for option in $(grep -oE '^ +(-[a-z], )?--[a-z-]+' <<<"$help" | grep -oE -- '--[a-z-]+' | grep -v -- '--help-all'); do
        grep -qe "$option" <<<"$text" || { echo "the manual lacks $command $option"; status=1; }
        grep -qe "$option" "$completion" || { echo "the completion lacks $command $option"; status=1; }
    done
done

# What bash offers, as it would ask for it.
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quotaglass; echo "${COMPREPLY[*]}"' \
        complete "$completion" "$@"
}
expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$want" ] || { echo "completing '$*': '$got', not '$want'"; status=1; }
}
expect "status" quotaglass st
expect "--fresh --follow" quotaglass status --f
expect "codex claude" quotaglass history --provider c
expect "connect" quotaglass antigravity con
expect "" quotaglass antigravity connect ""
exit $status
