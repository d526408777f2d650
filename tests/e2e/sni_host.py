#!/usr/bin/env python3
"""A small notification area for the end-to-end tests.

Owns org.kde.StatusNotifierWatcher on the session bus and says that a host is
present, so that a Qt program exports its tray icon as a StatusNotifierItem
with a com.canonical.dbusmenu menu instead of looking for an XEmbed tray.
It then acts as that host for the tests: it reads one JSON request per line
on standard input and answers each with one JSON line on standard output.

Requests ("op" and its keys):
  items                        the registered items: service, path, pid
  item     service             the item's properties (tooltip, icon sizes and digests, ...)
  icon     service size        one image of the icon: width, height, RGBA (base64)
  menu     service             the item's menu, flattened, as a host shows it
  activate service [x, y]      a left click on the icon (Activate)
  context  service [x, y]      a right click on the icon (ContextMenu)
  event    service id [event]  an item of the menu chosen ("clicked")
The first line written is {"ready": true}, once the watcher's name is owned.
"""

import base64
import hashlib
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"
CALL_TIMEOUT = 10  # seconds


def plain(value):
    """D-Bus values to JSON values."""
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64,
                          dbus.UInt16, dbus.UInt32, dbus.UInt64, int)):
        return int(value)
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature, str)):
        return str(value)
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.ByteArray):
        return len(value)
    return str(value)


def shown_label(label):
    """The text a dbusmenu host shows: "_x" marks x as the access key and
    "__" stands for one underscore."""
    out = []
    i = 0
    while i < len(label):
        if label[i] == "_" and i + 1 < len(label):
            if label[i + 1] == "_":
                out.append("_")
                i += 2
            else:
                i += 1
            continue
        out.append(label[i])
        i += 1
    return "".join(out)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items = {}  # "service|path" -> {service, path}
        bus.add_signal_receiver(self._owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus",
                                path="/org/freedesktop/DBus")

    def _owner_changed(self, name, old, new):
        if new:
            return
        for key, item in list(self.items.items()):
            if name in (item["service"], item["owner"]):
                del self.items[key]
                self.StatusNotifierItemUnregistered(key)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="",
                         sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        # Qt registers its connection's unique name; others a well-known one.
        owner = str(name) if name.startswith(":") else str(self.bus.get_name_owner(name))
        key = f"{name}|{path}"
        self.items[key] = {"service": str(name), "path": str(path), "owner": owner}
        self.StatusNotifierItemRegistered(key)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, key):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, key):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierHostRegistered(self, service):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(
                [i["service"] for i in self.items.values()], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    # Qt reads IsStatusNotifierHostRegistered through the introspection data,
    # which dbus-python does not write for properties; add them.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        props = ('<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
                 '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
                 '<property name="ProtocolVersion" type="i" access="read"/>')
        return xml.replace(f'<interface name="{WATCHER}">',
                           f'<interface name="{WATCHER}">{props}', 1)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self._properties()
        if interface != WATCHER or name not in props:
            raise dbus.exceptions.DBusException(
                f"no property {interface}.{name}",
                name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties() if interface == WATCHER else {}


class Host:
    def __init__(self, bus, watcher):
        self.bus = bus
        self.watcher = watcher

    def _item(self, service):
        for item in self.watcher.items.values():
            if item["service"] == service:
                return item
        raise KeyError(f"no item {service} is registered")

    def _props(self, item):
        obj = self.bus.get_object(item["service"], item["path"])
        return obj.GetAll(ITEM, dbus_interface=PROPERTIES, timeout=CALL_TIMEOUT)

    def items(self, _request):
        out = []
        for item in self.watcher.items.values():
            pid = self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                         "s", [item["service"]])
            out.append({"service": item["service"], "path": item["path"], "pid": int(pid)})
        return out

    def item(self, request):
        props = self._props(self._item(request["service"]))
        out = {}
        for key, value in props.items():
            key = str(key)
            if key in ("IconPixmap", "AttentionIconPixmap", "OverlayIconPixmap"):
                # Each image as its size, its byte count and a digest of its
                # pixels, so a test can tell one picture from another.
                out[key] = [[int(w), int(h), len(data),
                             hashlib.sha1(bytes(bytearray(data))).hexdigest()]
                            for w, h, data in value]
            elif key == "ToolTip":
                icon, pixmaps, title, text = value
                out[key] = {"icon": str(icon), "pixmaps": len(pixmaps),
                            "title": str(title), "text": str(text)}
            else:
                out[key] = plain(value)
        return out

    def icon(self, request):
        """One image of the icon, as a host draws it: width, height and its
        pixels as RGBA bytes (the protocol sends ARGB in network order),
        base64-encoded."""
        props = self._props(self._item(request["service"]))
        for w, h, data in props.get("IconPixmap", []):
            if int(w) == request["size"]:
                argb = bytes(bytearray(data))
                rgba = bytearray(len(argb))
                rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = argb[1::4], argb[2::4], argb[3::4], argb[0::4]
                return {"width": int(w), "height": int(h), "rgba": base64.b64encode(bytes(rgba)).decode()}
        raise KeyError(f"no {request['size']} px image")

    def _menu(self, item):
        props = self._props(item)
        path = props.get("Menu")
        if not path or str(path) == "/":
            raise KeyError("the item exports no menu")
        return self.bus.get_object(item["service"], str(path))

    def menu(self, request):
        menu = self._menu(self._item(request["service"]))
        # A host announces that it is about to show the menu, then reads it.
        try:
            menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU, timeout=CALL_TIMEOUT)
        except dbus.exceptions.DBusException:
            pass
        _revision, layout = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1),
                                           dbus.Array([], signature="s"),
                                           dbus_interface=MENU, timeout=CALL_TIMEOUT)
        _id, _props, children = layout
        out = []
        for child in children:
            child_id, props, _grandchildren = child
            entry = {"id": int(child_id)}
            entry.update({str(k): plain(v) for k, v in props.items()})
            entry.setdefault("type", "standard")
            entry.setdefault("enabled", True)
            entry.setdefault("visible", True)
            if "label" in entry:
                entry["shown"] = shown_label(entry["label"])
            out.append(entry)
        return out

    def _call_item(self, request, method):
        item = self._item(request["service"])
        obj = self.bus.get_object(item["service"], item["path"])
        obj.get_dbus_method(method, ITEM)(dbus.Int32(request.get("x", 10)),
                                          dbus.Int32(request.get("y", 10)),
                                          timeout=CALL_TIMEOUT)
        return None

    def activate(self, request):
        return self._call_item(request, "Activate")

    def context(self, request):
        return self._call_item(request, "ContextMenu")

    def event(self, request):
        menu = self._menu(self._item(request["service"]))
        menu.Event(dbus.Int32(request["id"]), request.get("event", "clicked"),
                   dbus.String("", variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU, timeout=CALL_TIMEOUT)
        return None


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    owned = bus.request_name(WATCHER, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if owned not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER,
                     dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        print(json.dumps({"ready": False, "error": f"{WATCHER} is owned by another program"}),
              flush=True)
        return 1
    host = Host(bus, watcher)
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        try:
            request = json.loads(line)
            answer = {"ok": True, "value": getattr(host, request["op"])(request)}
        except Exception as error:  # every failure goes back to the test
            answer = {"ok": False, "error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
        sys.stdout.flush()
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_input)
    print(json.dumps({"ready": True}), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
