#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Replaces a file by rename as a busy status line does: COUNT times, PER_SECOND times a second, each
# time holding its own number, then exits. Usage: rewriting-writer.py PATH COUNT PER_SECOND
import os
import sys
import time

path, count, per_second = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
for number in range(1, count + 1):
    temporary = f"{path}.{number}.tmp"
    with open(temporary, "w", encoding="ascii") as file:
        file.write(str(number))
    os.rename(temporary, path)
    time.sleep(1 / per_second)
