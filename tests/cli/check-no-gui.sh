#!/bin/sh
# SPDX-License-Identifier: MIT
# The command-line program loads no GUI library, directly or through another library.
# Usage: check-no-gui.sh PROGRAM
set -eu
libraries=$(ldd "$1")
echo "$libraries" | grep -q 'libQt6Core\.so' || { echo "ldd shows no QtCore: $libraries"; exit 1; }
if echo "$libraries" | grep -E 'libQt6(Gui|Widgets|Svg|OpenGL|XcbQpa|WaylandClient)|libwayland-|libxcb|libX11|libGL|libEGL'; then
    echo "$1 loads GUI libraries"
    exit 1
fi
