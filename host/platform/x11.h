// The few X11 requests Qt has no API for. Each does nothing on other
// platforms. Unlike the rest of this folder these use Qt, so they are built
// into the program (x11_xcb.cpp, else x11_none.cpp) and not into the
// Qt-free core.
#pragma once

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

}  // namespace kelvora::x11
