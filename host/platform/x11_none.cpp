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
bool watch_compositing(std::function<void()>) { return false; }

std::optional<NativeMonitor> native_monitor(const QScreen*) { return std::nullopt; }
std::optional<QRect> native_geometry(QWidget*) { return std::nullopt; }
bool set_native_position(QWidget*, QPoint) { return false; }
bool set_native_size(QWidget*, QSize) { return false; }
bool set_native_geometry(QWidget*, QRect) { return false; }
void allow_any_size(QWidget*) {}

}  // namespace kelvora::x11
