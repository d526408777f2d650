// The few X11 requests Qt has no API for. Each does nothing on other
// platforms. Unlike the rest of this folder these use Qt, so they are built
// into the program (x11_xcb.cpp, else x11_none.cpp) and not into the
// Qt-free core.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QScreen;
class QWidget;

namespace kelvora::x11 {

// Keeps the window off the taskbar and pager (_NET_WM_STATE_SKIP_*).
void skip_taskbar(QWidget* window);
// Whether the primary pointer button is held right now, asked of the X
// server: while the window manager moves a window it owns the pointer, so
// the program sees no release event. Without X11, Qt's own state is used.
bool primary_button_down();
// Asks the X server to move a top-level window to a physical position, for
// when Qt's idea of the window's place is out of date (right after the window
// manager moved it) and QWidget::move would do nothing.
void move_window(QWidget* window, int x, int y);
// Whether a compositing manager runs on the program's screen: it owns the
// _NET_WM_CM_S<screen> selection. Without one, transparent pixels of a
// window show black. Other platforms always composite.
bool compositing_active();
// Calls `changed` whenever that selection changes hands, told by the X server
// (XFixes). False where the server cannot tell; the caller then asks
// compositing_active() from time to time.
bool watch_compositing(std::function<void()> changed);

// A monitor in physical pixels: its whole rectangle and its work area (the
// part outside panels and docks, as the window manager announces it).
struct NativeMonitor {
    QRect bounds;
    QRect work_area;
};
// Qt keeps a monitor's origin in physical pixels but scales its size, which
// loses a pixel at fractional factors; the X server has the exact figures.
std::optional<NativeMonitor> native_monitor(const QScreen* screen);
// The window's client area in physical pixels of the root window.
std::optional<QRect> native_geometry(QWidget* window);
// Moves or resizes a top-level window in physical pixels; false without X11.
// Qt would round a logical position or size at fractional scale factors.
bool set_native_position(QWidget* window, QPoint position);
bool set_native_size(QWidget* window, QSize size);
bool set_native_geometry(QWidget* window, QRect geometry);
// Drops the resize increment from the window's size hints. At high DPI Qt
// announces one logical pixel (2 physical at 150 %) as the step, so the
// window manager would round every physical size to an even number.
void allow_any_size(QWidget* window);

}  // namespace kelvora::x11
