#!/usr/bin/env python3
"""Reads the pop-up menus of the process PID through the desktop's
accessibility bus (AT-SPI), as a screen reader does.

    a11y_menus.py PID

Writes {"ready": true} once it listens and the program is on the bus, then one JSON line each time an item
of a menu of that process takes the keyboard focus:
    {"focused": NAME, "menu": [{"role": ROLE, "name": NAME}, ...]}
with every entry of that menu in order. Pop-up menus are not children of
the application in the accessibility tree, so the focus event is the way to
reach them. Ends when its standard input closes.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

ITEM_ROLES = {Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}


def entries_of(menu):
    out = []
    for i in range(menu.get_child_count()):
        child = menu.get_child_at_index(i)
        if child is not None:
            out.append({"role": child.get_role_name(), "name": child.get_name()})
    return out


def main():
    pid = int(sys.argv[1])

    def on_event(event):
        try:
            source = event.source
            if event.detail1 != 1 or source.get_process_id() != pid:
                return
            if source.get_role() not in ITEM_ROLES:
                return
            parent = source.get_parent()
            line = {"focused": source.get_name(),
                    "menu": entries_of(parent) if parent is not None else []}
        except GLib.Error as error:
            line = {"error": str(error)}
        sys.stdout.write(json.dumps(line, ensure_ascii=False) + "\n")
        sys.stdout.flush()

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:focused")
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        if not channel.readline():
            loop.quit()
            return False
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_input)
    # Ready once the program is on the accessibility bus: from then on it
    # knows about the listener and reports focus changes.
    def app_registered():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(i)
            try:
                if application is not None and application.get_process_id() == pid:
                    return True
            except GLib.Error:
                pass
        return False

    def poll():
        if not app_registered():
            return True
        print(json.dumps({"ready": True}), flush=True)
        return False

    GLib.timeout_add(200, poll)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
