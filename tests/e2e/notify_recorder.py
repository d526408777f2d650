#!/usr/bin/env python3
"""A notification service for the end-to-end tests.

Owns org.freedesktop.Notifications on the session bus and answers as a
notification daemon does (Notify, CloseNotification, GetCapabilities,
GetServerInformation). Every notification received is written as one JSON
line on standard output: {"notification": {id, app_name, app_icon, summary,
body, actions, hints, received}} with `received` the wall-clock time in
seconds. Requests come one JSON line at a time on standard input:
  {"op": "click", "id": N}   the person clicks notification N (ActionInvoked
                             "default", then NotificationClosed reason 2)
  {"op": "list"}             answered {"list": [...]} with every one so far
  {"op": "hang"}             from now on GetServerInformation is never
                             answered (a service that hangs); each such call
                             is told as {"held": "GetServerInformation"}
The first line written is {"ready": true}, once the name is owned.
"""

import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64,
                          dbus.UInt16, dbus.UInt32, dbus.UInt64, int)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return str(value)


def say(message):
    sys.stdout.write(json.dumps(message, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Daemon(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.received = []
        self.next_id = 1
        self.hanging = False
        self.held = []

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        nid = self.next_id
        self.next_id += 1
        record = {"id": nid, "app_name": str(app_name), "app_icon": str(app_icon),
                  "summary": str(summary), "body": str(body), "actions": plain(actions),
                  "hints": plain(hints), "timeout": int(timeout), "received": time.time()}
        self.received.append(record)
        say({"notification": record})
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss",
                         async_callbacks=("reply", "error"))
    def GetServerInformation(self, reply, error):
        if self.hanging:
            # Kept and never answered: the caller's own timeout ends the wait.
            self.held.append((reply, error))
            say({"held": "GetServerInformation"})
            return
        reply("kelvora-test-recorder", "kelvora", "1", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    daemon = Daemon(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        request = json.loads(line)
        if request.get("op") == "click":
            nid = dbus.UInt32(request["id"])
            daemon.ActionInvoked(nid, "default")
            daemon.NotificationClosed(nid, dbus.UInt32(2))
            say({"clicked": request["id"]})
        elif request.get("op") == "list":
            say({"list": daemon.received})
        elif request.get("op") == "hang":
            daemon.hanging = True
            say({"hanging": True})
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
    say({"ready": True, "name": str(name.get_name())})
    loop.run()


if __name__ == "__main__":
    main()
