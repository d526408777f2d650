// The few X11 requests Qt has no API for. Each does nothing on other
// platforms.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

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
