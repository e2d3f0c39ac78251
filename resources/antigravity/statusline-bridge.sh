#!/bin/sh
# Quotaglass status-line bridge for the Antigravity CLI. The CLI gives it a JSON event on
# standard input; the quota filter stores the quota part for Quotaglass. Whatever happens, the
# CLI gets the status text and a successful exit.
filter=@QUOTAGLASS_FILTER_SHELL@
if [ -x /usr/bin/python3 ]; then
    /usr/bin/python3 "$filter" 2>/dev/null
elif command -v python3 >/dev/null 2>&1; then
    python3 "$filter" 2>/dev/null
else
    cat >/dev/null
fi
printf '%s' 'Quotaglass • quotas'
exit 0
