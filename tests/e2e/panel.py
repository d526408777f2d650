#!/usr/bin/env python3
"""A bottom panel for the test desktop: a dock window across the foot of the
screen with a strut, so the window manager shrinks the work area
(_NET_WORKAREA) the way a real taskbar does.

    panel.py HEIGHT     prints "ready WINDOW-ID" once mapped, then stays
                        until its standard input closes or it is terminated.

Only libX11 through ctypes, which every X desktop has, so the tests need no
extra Python package.
"""
import ctypes
import ctypes.util
import signal
import sys
import threading

height = int(sys.argv[1]) if len(sys.argv) > 1 else 40

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XRootWindow.restype = ctypes.c_ulong
x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XBlackPixel.restype = ctypes.c_ulong
x11.XBlackPixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                    ctypes.c_ulong, ctypes.c_ulong]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("panel: cannot open the display")
screen = x11.XDefaultScreen(display)
root = x11.XRootWindow(display, screen)
width = x11.XDisplayWidth(display, screen)
screen_height = x11.XDisplayHeight(display, screen)


def atom(name):
    return x11.XInternAtom(display, name.encode(), 0)


def set_property(window, name, kind, values):
    # Format-32 data travels as C longs on the client side.
    data = (ctypes.c_long * len(values))(*values)
    x11.XChangeProperty(display, window, atom(name), atom(kind), 32, 0, data, len(values))


window = x11.XCreateSimpleWindow(display, root, 0, screen_height - height, width, height, 0,
                                 x11.XBlackPixel(display, screen), x11.XBlackPixel(display, screen))
# Type and strut before mapping, so the window manager treats it as a dock
# from the moment it manages it.
set_property(window, "_NET_WM_WINDOW_TYPE", "ATOM", [atom("_NET_WM_WINDOW_TYPE_DOCK")])
set_property(window, "_NET_WM_STRUT", "CARDINAL", [0, 0, 0, height])
# left, right, top, bottom, then start/end pairs; the bottom strut spans the
# whole width.
set_property(window, "_NET_WM_STRUT_PARTIAL", "CARDINAL",
             [0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1])
x11.XMapWindow(display, window)
x11.XSync(display, 0)
print(f"ready {window}", flush=True)

done = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: done.set())
threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
done.wait()
x11.XCloseDisplay(display)
