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

}  // namespace kelvora::x11
