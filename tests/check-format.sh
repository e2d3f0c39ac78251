#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails, listing the files, when any C++ source of the tree is not clang-formatted.
set -eu
clang_format=$1
root=$2
cd "$root"
status=0
for file in $(find src tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | sort); do
    if ! "$clang_format" --dry-run --Werror --style=file "$file" >/dev/null 2>&1; then
        echo "not formatted: $file (run: $clang_format -i $file)"
        status=1
    fi
done
exit $status
