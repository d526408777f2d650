// Without X11 (XCB) the window manager hints are left out and the pointer
// state is Qt's own.
#include "platform/x11.h"

#include <QGuiApplication>
#include <QScreen>

namespace kelvora::x11 {

void skip_taskbar(QWidget*) {}

bool primary_button_down() { return QGuiApplication::mouseButtons() & Qt::LeftButton; }

void move_window(QWidget*, int, int) {}

bool compositing_active() { return true; }


}  // namespace kelvora::x11
