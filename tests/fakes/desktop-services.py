#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Stands in for logind, UPower and the screensaver on one bus: owns their names, answers the
# questions a client asks of their state (a session's LockedHint, OnBattery, GetActive, which
# session a process is in) and sends their signals as told on stdin, one a line:
#   locked 0|1    the session's LockedHint, as PropertiesChanged on the session's object
#   sleep 0|1     logind's PrepareForSleep
#   battery 0|1   UPower's OnBattery, as PropertiesChanged
#   saver 0|1     the screensaver's ActiveChanged
# Prints "ready" once the names are its own, then "sent" after each signal.
# Usage: desktop-services.py ADDRESS SESSION_PATH [battery]
import ctypes
import select
import sys

METHOD_CALL = 1
DO_NOT_QUEUE = 4
PRIMARY_OWNER = 1
TYPE_STRING = ord("s")
TYPE_BOOLEAN = ord("b")
TYPE_OBJECT_PATH = ord("o")
TYPE_VARIANT = ord("v")
TYPE_ARRAY = ord("a")
TYPE_DICT_ENTRY = ord("e")

dbus = ctypes.CDLL("libdbus-1.so.3")
P = ctypes.c_void_p
for name, restype, argtypes in [
    ("dbus_connection_open_private", P, [ctypes.c_char_p, P]),
    ("dbus_bus_register", ctypes.c_int, [P, P]),
    ("dbus_bus_request_name", ctypes.c_int, [P, ctypes.c_char_p, ctypes.c_uint, P]),
    ("dbus_connection_read_write", ctypes.c_int, [P, ctypes.c_int]),
    ("dbus_connection_pop_message", P, [P]),
    ("dbus_connection_send", ctypes.c_int, [P, P, P]),
    ("dbus_connection_flush", None, [P]),
    ("dbus_message_get_type", ctypes.c_int, [P]),
    ("dbus_message_get_member", ctypes.c_char_p, [P]),
    ("dbus_message_get_no_reply", ctypes.c_int, [P]),
    ("dbus_message_new_method_return", P, [P]),
    ("dbus_message_new_error", P, [P, ctypes.c_char_p, ctypes.c_char_p]),
    ("dbus_message_new_signal", P, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]),
    ("dbus_message_unref", None, [P]),
    ("dbus_message_iter_init", ctypes.c_int, [P, P]),
    ("dbus_message_iter_init_append", None, [P, P]),
    ("dbus_message_iter_next", ctypes.c_int, [P]),
    ("dbus_message_iter_get_arg_type", ctypes.c_int, [P]),
    ("dbus_message_iter_get_basic", None, [P, P]),
    ("dbus_message_iter_append_basic", ctypes.c_int, [P, ctypes.c_int, P]),
    ("dbus_message_iter_open_container", ctypes.c_int, [P, ctypes.c_int, ctypes.c_char_p, P]),
    ("dbus_message_iter_close_container", ctypes.c_int, [P, P]),
    ("dbus_error_init", None, [P]),
]:
    function = getattr(dbus, name)
    function.restype = restype
    function.argtypes = argtypes


def iterator():
    return ctypes.create_string_buffer(256)  # a DBusMessageIter, larger than it is


def append_string(it, kind, text):
    value = ctypes.c_char_p(text.encode())
    dbus.dbus_message_iter_append_basic(it, kind, ctypes.byref(value))


def append_bool(it, flag):
    value = ctypes.c_uint32(1 if flag else 0)
    dbus.dbus_message_iter_append_basic(it, TYPE_BOOLEAN, ctypes.byref(value))


def append_variant_bool(it, flag):
    inner = iterator()
    dbus.dbus_message_iter_open_container(it, TYPE_VARIANT, b"b", inner)
    append_bool(inner, flag)
    dbus.dbus_message_iter_close_container(it, inner)


def strings(message):
    found = []
    it = iterator()
    if dbus.dbus_message_iter_init(message, it):
        while dbus.dbus_message_iter_get_arg_type(it) == TYPE_STRING:
            value = ctypes.c_char_p()
            dbus.dbus_message_iter_get_basic(it, ctypes.byref(value))
            found.append(value.value.decode())
            if not dbus.dbus_message_iter_next(it):
                break
    return found


address, session_path = sys.argv[1].encode(), sys.argv[2]
state = {"LockedHint": False, "OnBattery": len(sys.argv) > 3 and sys.argv[3] == "battery", "saver": False}
error = ctypes.create_string_buffer(64)  # a DBusError, larger than it is
dbus.dbus_error_init(error)
connection = dbus.dbus_connection_open_private(address, error)
if not connection or not dbus.dbus_bus_register(connection, error):
    sys.exit("cannot reach the bus")
for bus_name in (b"org.freedesktop.login1", b"org.freedesktop.UPower", b"org.freedesktop.ScreenSaver"):
    if dbus.dbus_bus_request_name(connection, bus_name, DO_NOT_QUEUE, error) != PRIMARY_OWNER:
        sys.exit("the name is taken")


def send(message):
    dbus.dbus_connection_send(connection, message, None)
    dbus.dbus_connection_flush(connection)
    dbus.dbus_message_unref(message)


def answer(call):
    member = dbus.dbus_message_get_member(call)
    reply = dbus.dbus_message_new_method_return(call)
    it = iterator()
    dbus.dbus_message_iter_init_append(reply, it)
    if member == b"Get":
        arguments = strings(call)
        if len(arguments) != 2 or arguments[1] not in ("LockedHint", "OnBattery"):
            dbus.dbus_message_unref(reply)
            reply = dbus.dbus_message_new_error(call, b"org.freedesktop.DBus.Error.UnknownProperty", b"no")
        else:
            append_variant_bool(it, state[arguments[1]])
    elif member in (b"GetSessionByPID", b"GetSession"):
        append_string(it, TYPE_OBJECT_PATH, session_path)
    elif member == b"GetActive":
        append_bool(it, state["saver"])
    send(reply)


def properties_changed(path, interface, name, flag):
    message = dbus.dbus_message_new_signal(path.encode(), b"org.freedesktop.DBus.Properties", b"PropertiesChanged")
    it = iterator()
    dbus.dbus_message_iter_init_append(message, it)
    append_string(it, TYPE_STRING, interface)
    changed, entry = iterator(), iterator()
    dbus.dbus_message_iter_open_container(it, TYPE_ARRAY, b"{sv}", changed)
    dbus.dbus_message_iter_open_container(changed, TYPE_DICT_ENTRY, None, entry)
    append_string(entry, TYPE_STRING, name)
    append_variant_bool(entry, flag)
    dbus.dbus_message_iter_close_container(changed, entry)
    dbus.dbus_message_iter_close_container(it, changed)
    invalidated = iterator()
    dbus.dbus_message_iter_open_container(it, TYPE_ARRAY, b"s", invalidated)
    dbus.dbus_message_iter_close_container(it, invalidated)
    send(message)


def simple_signal(path, interface, member, flag):
    message = dbus.dbus_message_new_signal(path, interface, member)
    it = iterator()
    dbus.dbus_message_iter_init_append(message, it)
    append_bool(it, flag)
    send(message)


def command(line):
    words = line.split()
    if len(words) != 2:
        return
    what, flag = words[0], words[1] == "1"
    if what == "locked":
        state["LockedHint"] = flag
        properties_changed(session_path, "org.freedesktop.login1.Session", "LockedHint", flag)
    elif what == "battery":
        state["OnBattery"] = flag
        properties_changed("/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery", flag)
    elif what == "sleep":
        simple_signal(b"/org/freedesktop/login1", b"org.freedesktop.login1.Manager", b"PrepareForSleep", flag)
    elif what == "saver":
        state["saver"] = flag
        simple_signal(b"/org/freedesktop/ScreenSaver", b"org.freedesktop.ScreenSaver", b"ActiveChanged", flag)
    print("sent", flush=True)


print("ready", flush=True)
while True:
    dbus.dbus_connection_read_write(connection, 50)
    while True:
        message = dbus.dbus_connection_pop_message(connection)
        if not message:
            break
        if dbus.dbus_message_get_type(message) == METHOD_CALL and not dbus.dbus_message_get_no_reply(message):
            answer(message)
        dbus.dbus_message_unref(message)
    if select.select([sys.stdin], [], [], 0)[0]:
        line = sys.stdin.readline()
        if not line:
            break
        command(line)
