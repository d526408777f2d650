#!/usr/bin/env python3
"""A desktop portal that knows only the desktop's light or dark, for the
end-to-end tests: owns org.freedesktop.portal.Desktop on the session bus and
answers org.freedesktop.portal.Settings Read and ReadOne for
org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light).

With --no-read-one it is a portal of the first version, which has no ReadOne.

Reads one number per line on standard input: the new color-scheme, announced
with SettingChanged; answers each line with "ok". The first line written is
"ready" once the name is owned.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
KEY = "color-scheme"


class Portal(dbus.service.Object):
    def __init__(self, bus, scheme, read_one):
        super().__init__(bus, PATH)
        self.scheme = scheme
        self.read_one = read_one

    def _value(self, namespace, key):
        if namespace != APPEARANCE or key != KEY:
            raise dbus.exceptions.DBusException(
                "org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return dbus.UInt32(self.scheme)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        # The first version's answer: the value wrapped twice.
        return dbus.UInt32(self._value(namespace, key), variant_level=2)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        if not self.read_one:
            raise dbus.exceptions.DBusException(
                "org.freedesktop.DBus.Error.UnknownMethod", "No such method 'ReadOne'")
        return self._value(namespace, key)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        return {APPEARANCE: {KEY: dbus.UInt32(self.scheme)}}

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    scheme = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    portal = Portal(bus, scheme, "--no-read-one" not in sys.argv)
    owned = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if owned != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print("taken", flush=True)
        return 1
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        portal.scheme = int(line.strip())
        portal.SettingChanged(APPEARANCE, KEY, dbus.UInt32(portal.scheme, variant_level=1))
        print("ok", flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
