#!/usr/bin/env python3
"""Reads the pop-up menus of the program NAME through the desktop's
accessibility bus (AT-SPI), as a screen reader does.

    a11y_menus.py NAME

Start it before the program: a program learns which events are listened to
when it joins the bus. Writes {"ready": true} once it listens, then one JSON line each time an item
of a menu of that process takes the keyboard focus:
    {"focused": NAME, "menu": [{"role": ROLE, "name": NAME, "enabled": BOOL}, ...]}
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
            out.append({"role": child.get_role_name(), "name": child.get_name(),
                        "enabled": child.get_state_set().contains(Atspi.StateType.ENABLED)})
    return out


def main():
    name = sys.argv[1]

    def on_event(event):
        try:
            source = event.source
            if event.detail1 != 1 or source.get_application().get_name() != name:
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
    print(json.dumps({"ready": True}), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
