#!/bin/bash
# SPDX-License-Identifier: MIT
# The manual page renders without a warning and names only pages that are there; it, the program's
# help and the bash, zsh and fish completions know every command and every option the commands'
# own help lists; and each shell completes as a user's Tab would ask it to.
# Usage: check-manual.sh PROGRAM MANUAL COMPLETIONS BASH_COMPLETION ZSH FISH
set -eu
program=$1 manual=$2 completions=$3 bash_completion=$4 zsh=$5 fish=$6
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() {
    echo "$*"
    status=1
}

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$manual" 2>/dev/null)

see_also=$(sed -n '/^SEE ALSO/,/^[A-Z]/p' <<<"$text")
for page in $(grep -oE '[a-z][a-z0-9.-]*\([0-9]\)' <<<"$see_also"); do
    name=${page%(*} section=${page#*(}
    man -w "${section%)}" "$name" >/dev/null 2>&1 || fail "SEE ALSO names $page, which is not installed"
done

# The commands the program's help lists are the ones the manual's synopsis shows.
help=$("$program" --help)
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z]+' | tr -d ' ' | sort)
synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$text" | grep -oE '^ *quotaglass [a-z]+' | awk '{print $2}' | sort -u)
[ -n "$commands" ] && [ "$commands" = "$synopsis" ] ||
    fail "the help lists the commands '$(echo $commands)', the manual '$(echo $synopsis)'"

completion_files=("$completions/quotaglass.bash" "$completions/_quotaglass" "$completions/quotaglass.fish")
for command in $commands; do
    for file in "${completion_files[@]}"; do
        grep -qw "$command" "$file" || fail "$(basename "$file") lacks the command $command"
    done
    command_help=$("$program" "$command" --help)
    options=$(grep -oE '^ +(-[a-z], )?--[a-z-]+' <<<"$command_help" | grep -oE -- '--[a-z-]+' | grep -v -- '--help-all')
    for option in $options; do
        grep -qe "$option" <<<"$text" || fail "the manual lacks $command $option"
        for file in "${completion_files[@]}"; do
            pattern=$option
            [[ $file != *.fish ]] || pattern="-l ${option#--}"
            grep -qe "$pattern" "$file" || fail "$(basename "$file") lacks $command $option"
        done
        # A command's option is listed with its command, not as the program's own.
        [ "$option" = --help ] || [ "$command_help" = "$help" ] || ! grep -qE "^ +(-[a-z], )?$option " <<<"$help" ||
            fail "the program's help lists $command's $option"
    done
done

# The completions run for real, each in its shell, against the program under its own name, with
# two added accounts whose keys they offer.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/codex" "$work/gemini"
ln -s "$program" "$work/bin/quotaglass"
export PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
keys="$(quotaglass account add codex "$work/codex" --name Práce) $(quotaglass account add gemini "$work/gemini")"

words() { tr ' ' '\n' | grep -v '^$' | LC_ALL=C sort -u | paste -sd ' ' -; }
in_bash() {
    bash --norc --noprofile -c '
        [ -z "$2" ] || . "$2"
        . "$1"
        line=$3
        read -ra COMP_WORDS <<<"$line"
        [[ $line != *" " ]] || COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
        _quotaglass quotaglass "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        echo "${COMPREPLY[*]}"' bash "$completions/quotaglass.bash" "$@"
}
in_zsh() { "$zsh" "$here/zsh-complete.zsh" "$completions" "$1"; }
in_fish() { "$fish" --no-config -c "source '$completions/quotaglass.fish'; complete -C '$1'" | cut -f1; }

while IFS='|' read -r line want; do
    want=$(words <<<"$want")
    for shell in bash "bash with bash-completion" zsh fish; do
        case $shell in
        bash) got=$(in_bash "" "$line") ;;
        "bash with bash-completion") got=$(in_bash "$bash_completion" "$line") ;;
        zsh) got=$(in_zsh "$line") ;;
        fish) got=$(in_fish "$line") ;;
        esac
        got=$(words <<<"$got")
        [ "$got" = "$want" ] || fail "$shell completing '$line': '$got', not '$want'"
    done
done <<EOF
quotaglass |status refresh history account antigravity
quotaglass st|status
quotaglass -|-h --help -v --version
quotaglass status --f|--fresh --follow
quotaglass history --provider c|codex claude
quotaglass history --account |$keys
quotaglass account |list add rename remove
quotaglass account add |codex claude gemini
quotaglass account rename |$keys
quotaglass account remove |$keys
quotaglass account rename ${keys%% *} |
quotaglass antigravity con|connect
quotaglass antigravity connect |
EOF
exit $status
