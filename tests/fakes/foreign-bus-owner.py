#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A program that takes a bus name and answers every call made to it with an empty reply, as one
# posing as another would; run as another user, it is a foreign owner of the tray's name. Prints
# "ready" once the name is its own, then the member of each call it answers, one a line.
# Usage: foreign-bus-owner.py ADDRESS NAME
import ctypes
import sys

METHOD_CALL = 1
DO_NOT_QUEUE = 4
PRIMARY_OWNER = 1

dbus = ctypes.CDLL("libdbus-1.so.3")
dbus.dbus_connection_open_private.restype = ctypes.c_void_p
dbus.dbus_connection_open_private.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
dbus.dbus_bus_register.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
dbus.dbus_bus_request_name.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint, ctypes.c_void_p]
dbus.dbus_connection_read_write.argtypes = [ctypes.c_void_p, ctypes.c_int]
dbus.dbus_connection_pop_message.restype = ctypes.c_void_p
dbus.dbus_connection_pop_message.argtypes = [ctypes.c_void_p]
dbus.dbus_message_get_type.argtypes = [ctypes.c_void_p]
dbus.dbus_message_get_member.restype = ctypes.c_char_p
dbus.dbus_message_get_member.argtypes = [ctypes.c_void_p]
dbus.dbus_message_get_no_reply.argtypes = [ctypes.c_void_p]
dbus.dbus_message_new_method_return.restype = ctypes.c_void_p
dbus.dbus_message_new_method_return.argtypes = [ctypes.c_void_p]
dbus.dbus_connection_send.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
dbus.dbus_connection_flush.argtypes = [ctypes.c_void_p]
dbus.dbus_message_unref.argtypes = [ctypes.c_void_p]
dbus.dbus_error_init.argtypes = [ctypes.c_void_p]

address, name = sys.argv[1].encode(), sys.argv[2].encode()
error = ctypes.create_string_buffer(64)  # a DBusError, larger than it is
dbus.dbus_error_init(error)
connection = dbus.dbus_connection_open_private(address, error)
if not connection or not dbus.dbus_bus_register(connection, error):
    sys.exit("cannot reach the bus")
if dbus.dbus_bus_request_name(connection, name, DO_NOT_QUEUE, error) != PRIMARY_OWNER:
    sys.exit("the name is taken")
print("ready", flush=True)

while dbus.dbus_connection_read_write(connection, -1):
    while message := dbus.dbus_connection_pop_message(connection):
        if dbus.dbus_message_get_type(message) == METHOD_CALL:
            member = dbus.dbus_message_get_member(message) or b""
            print(member.decode(), flush=True)
            if not dbus.dbus_message_get_no_reply(message):
                reply = dbus.dbus_message_new_method_return(message)
                dbus.dbus_connection_send(connection, reply, None)
                dbus.dbus_message_unref(reply)
                dbus.dbus_connection_flush(connection)
        dbus.dbus_message_unref(message)
