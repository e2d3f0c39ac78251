# Quotaglass quota filter: reads one Antigravity CLI status-line event on standard input and
# replaces the snapshot file "antigravity.json" in Quotaglass's folder with its quota part.
# It never prints and never fails towards the CLI.
import json
import math
import os
import sys
import tempfile
import time

FOLDER = os.fsdecode(@QUOTAGLASS_FOLDER_PYTHON@)
FIELDS = ("remaining_fraction", "remaining_amount", "reset_time", "reset_in_seconds", "disabled")


def copyable(value):
    # NaN and infinities have no JSON form: written out, they would spoil the whole snapshot.
    if isinstance(value, float):
        return math.isfinite(value)
    return isinstance(value, (str, int, bool))


def main():
    event = json.load(sys.stdin)
    quota = event.get("quota")
    if not isinstance(quota, dict) or not quota:
        return
    cleaned = {}
    for key, value in quota.items():
        if not isinstance(key, str) or len(key) > 128 or not isinstance(value, dict):
            continue
        entry = {field: value[field] for field in FIELDS if field in value and copyable(value[field])}
        if entry:
            cleaned[key] = entry
    if not cleaned:
        return
    snapshot = {"quota": cleaned, "capturedAt": time.time()}
    if isinstance(event.get("plan_tier"), str):
        snapshot["plan_tier"] = event["plan_tier"]

    os.makedirs(FOLDER, mode=0o700, exist_ok=True)
    descriptor, temporary = tempfile.mkstemp(prefix=".quota-", dir=FOLDER)
    try:
        os.fchmod(descriptor, 0o600)
        with os.fdopen(descriptor, "w", encoding="utf-8") as file:
            json.dump(snapshot, file, separators=(",", ":"), ensure_ascii=True)
        os.replace(temporary, os.path.join(FOLDER, "antigravity.json"))
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)


try:
    main()
except Exception:
    pass
