// Which Qt platform plugin the program runs on in a Wayland session.
#include "platform/platform.h"

#include <cstdlib>

namespace kelvora::platform {

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

void choose_window_system() {
    // A native Wayland client cannot place itself, stay on top or keep off
    // the taskbar, all of which the widget needs; Xwayland gives it X11. The
    // user's own choice of plugin always stands.
    if (is_set("QT_QPA_PLATFORM")) return;
    const bool wayland_session = is_set("WAYLAND_DISPLAY");
    if (!wayland_session) return;
    // Without Xwayland the program runs as a Wayland client, whatever Qt's
    // default is, and leaves its position alone.
    setenv("QT_QPA_PLATFORM", is_set("DISPLAY") ? "xcb" : "wayland", 1);
}

}  // namespace kelvora::platform
