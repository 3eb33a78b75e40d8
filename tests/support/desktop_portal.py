#!/usr/bin/env python3
"""A stand-in desktop portal on the session bus that answers the Settings interface's Read
with the values it was started with, as GNOME's portal does:

    desktop_portal.py org.gnome.desktop.interface font-name="DejaVu Sans 16.5" \\
                      org.freedesktop.appearance color-scheme=u:1

A value is text unless it starts with "u:" (an unsigned number) or "d:" (a number)."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"


def parse(arguments):
    values, namespace = {}, None
    for argument in arguments:
        if "=" not in argument:
            namespace = argument
            continue
        key, value = argument.split("=", 1)
        if value.startswith("u:"):
            value = dbus.UInt32(int(value[2:]))
        elif value.startswith("d:"):
            value = dbus.Double(float(value[2:]))
        else:
            value = dbus.String(value)
        values[(namespace, key)] = value
    return values


class Portal(dbus.service.Object):
    def __init__(self, bus, values):
        super().__init__(bus, PATH)
        self.values = values

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if (namespace, key) not in self.values:
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        # The portal's answer is a variant holding the value's variant.
        value = self.values[(namespace, key)]
        return type(value)(value, variant_level=1)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        found = {}
        for (namespace, key), value in self.values.items():
            found.setdefault(namespace, {})[key] = value
        return found


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    Portal(bus, parse(sys.argv[1:]))
    print("portal up", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
