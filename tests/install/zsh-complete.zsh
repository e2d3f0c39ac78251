#!/usr/bin/env zsh
# SPDX-License-Identifier: MIT
# Prints the words zsh's completion offers for a command line, one a line, as a Tab typed at an
# interactive zsh with the completion system loaded would ask for them.
# Usage: zsh-complete.zsh FUNCTION_FOLDER LINE
emulate -L zsh
zmodload zsh/zpty || exit 1
folder=$1 line=$2
offered=$(mktemp) || exit 1
trap 'zpty -d shell 2>/dev/null; rm -f $offered' EXIT

# Each line is typed at a fresh prompt only: what the terminal holds while a command runs is
# edited by the terminal itself, and input typed ahead cuts a completion short.
zpty shell zsh -f -i || exit 1
enter() {
    zpty -w shell "$1"
    zpty -r shell _ '*READY-PROMPT>*' || exit 1
}
# The prompt's echo differs from the prompt: quotes split the word there.
enter "PS1=READY-PROMPT'>'"
enter "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
# compadd records what it would add instead of adding it, unless its caller collects matches itself.
enter "compadd() { if (( \${@[(I)-[OAD]*]} )); then builtin compadd \"\$@\"; return; fi; local -a got;\
 builtin compadd -O got \"\$@\"; print -rl -- \$got >>${(q)offered}; }"
# A key that completes as Tab does, then says so.
enter 'complete-and-tell() { zle expand-or-complete; print -n "${:-COMPLETION}-DONE"; }'
enter 'zle -N complete-and-tell; bindkey "^T" complete-and-tell'
zpty -w -n shell "$line"$'\C-t'
zpty -r shell _ '*COMPLETION-DONE*' || exit 1
sort -u $offered
