#!/usr/bin/env python3
"""Prints, as JSON, the pop-up menus that the process PID shows right now,
read through the desktop's accessibility bus (AT-SPI) as a screen reader
would: one list per menu, each entry {"role", "name"} in order.

    a11y_menus.py PID
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MENU_ROLES = {Atspi.Role.POPUP_MENU, Atspi.Role.MENU}


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) or states.contains(Atspi.StateType.VISIBLE)


def menus_of(application):
    found = []
    for i in range(application.get_child_count()):
        top = application.get_child_at_index(i)
        if top is None or top.get_role() not in MENU_ROLES or not showing(top):
            continue
        entries = []
        for j in range(top.get_child_count()):
            child = top.get_child_at_index(j)
            if child is None:
                continue
            entries.append({"role": child.get_role_name(), "name": child.get_name()})
        found.append(entries)
    return found


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    menus = []
    seen = False
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        try:
            if application is None or application.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        seen = True
        menus.extend(menus_of(application))
    print(json.dumps({"registered": seen, "menus": menus}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
