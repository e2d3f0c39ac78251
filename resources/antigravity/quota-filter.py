# Quotaglass quota filter: reads one Antigravity CLI status-line event on standard input and
# replaces the snapshot file "antigravity.json" in Quotaglass's folder with its quota part.
# It never prints and never fails towards the CLI.
import fcntl
import json
import math
import os
import stat
import sys
import tempfile
import time

FOLDER = os.fsdecode(@QUOTAGLASS_FOLDER_PYTHON@)
FIELDS = ("remaining_fraction", "remaining_amount", "reset_time", "reset_in_seconds", "disabled")
TEMPORARY = ".quota-"


def copyable(value):
    # NaN and infinities have no JSON form: written out, they would spoil the whole snapshot.
    if isinstance(value, float):
        return math.isfinite(value)
    return isinstance(value, (str, int, bool))


def same_file(a, b):
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def remove_stale_temporaries():
    # A temporary whose writer holds no lock on it was left by a run that was killed: a writer
    # takes its lock before it writes, and starts again if its file was taken before that.
    try:
        names = os.listdir(FOLDER)
    except OSError:
        return
    for name in names:
        if not name.startswith(TEMPORARY):
            continue
        path = os.path.join(FOLDER, name)
        try:
            descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY)
        except OSError:
            continue
        try:
            opened = os.fstat(descriptor)
            if not stat.S_ISREG(opened.st_mode) or opened.st_uid != os.geteuid():
                continue
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            if same_file(os.lstat(path), opened):
                os.unlink(path)
        except OSError:
            pass
        finally:
            os.close(descriptor)


def locked_temporary():
    # Held until the rename, so a later run never takes this file for a stale one. One that took it
    # in the moment before the lock has left this descriptor without a name: then start again.
    for _ in range(100):
        descriptor, temporary = tempfile.mkstemp(prefix=TEMPORARY, dir=FOLDER)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        try:
            if same_file(os.lstat(temporary), os.fstat(descriptor)):
                return descriptor, temporary
        except FileNotFoundError:
            pass
        os.close(descriptor)
    raise OSError("no temporary file could be kept")


def main():
    # Whatever this creates is the user's alone, whatever umask the CLI runs with.
    os.umask(0o077)
    remove_stale_temporaries()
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
    descriptor, temporary = locked_temporary()
    try:
        os.fchmod(descriptor, 0o600)
        with os.fdopen(descriptor, "w", encoding="utf-8") as file:
            json.dump(snapshot, file, separators=(",", ":"), ensure_ascii=True)
            file.flush()
            os.replace(temporary, os.path.join(FOLDER, "antigravity.json"))
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)


try:
    main()
except Exception:
    pass
