#include "platform/x11.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <xcb/xcb.h>
#ifdef KELVORA_HAVE_XCB_RANDR
#include <xcb/randr.h>
#endif
#ifdef KELVORA_HAVE_XCB_XFIXES
#include <xcb/xfixes.h>
#endif

namespace kelvora::x11 {
namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

xcb_window_t root_of(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    return xcb_setup_roots_iterator(setup).data->root;
}

}  // namespace

void skip_taskbar(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    // The platform window's id: Qt can replace the native window of a
    // widget (after flag changes) while the widget still reports the old one.
    QWindow* handle = window->windowHandle();
    const auto id = static_cast<xcb_window_t>(handle ? handle->winId() : window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip_taskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skip_pager = atom(c, "_NET_WM_STATE_SKIP_PAGER");

    bool mapped = false;
    if (auto* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr)) {
        mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
    }
    if (mapped) {
        // A mapped window asks the window manager (EWMH client message).
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = 1;  // _NET_WM_STATE_ADD
        event.data.data32[1] = skip_taskbar;
        event.data.data32[2] = skip_pager;
        event.data.data32[3] = 1;  // source: application
        xcb_send_event(c, 0, root_of(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        // An unmapped window carries the state in its property, which the
        // window manager reads when it maps the window (Qt keeps what is
        // there when it writes its own states).
        bool has_taskbar = false;
        bool has_pager = false;
        auto cookie = xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64);
        if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
            for (int i = 0; i < count; ++i) {
                has_taskbar |= atoms[i] == skip_taskbar;
                has_pager |= atoms[i] == skip_pager;
            }
            std::free(reply);
        }
        if (!has_taskbar)
            xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1,
                                &skip_taskbar);
        if (!has_pager)
            xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1,
                                &skip_pager);
    }
    xcb_flush(c);
}

bool primary_button_down() {
    xcb_connection_t* c = connection();
    if (!c) return QGuiApplication::mouseButtons() & Qt::LeftButton;
    auto cookie = xcb_query_pointer(c, root_of(c));
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, cookie, nullptr);
    if (!reply) return false;
    const bool down = reply->mask & XCB_BUTTON_MASK_1;
    std::free(reply);
    return down;
}

void move_window(QWidget* window, int x, int y) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    QWindow* handle = window->windowHandle();
    const auto id = static_cast<xcb_window_t>(handle ? handle->winId() : window->winId());
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
}

namespace {

// The selection a compositing manager owns on the program's screen.
xcb_atom_t compositor_selection(xcb_connection_t* c) {
    int screen = 0;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr) {
        char* host = nullptr;
        int number = 0;
        if (xcb_parse_display(display, &host, &number, &screen) == 0) screen = 0;
        std::free(host);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    return atom(c, name.c_str());
}

#ifdef KELVORA_HAVE_XCB_XFIXES
// Calls back on XFixes' notice that the watched selection changed hands.
class SelectionWatch : public QAbstractNativeEventFilter {
public:
    SelectionWatch(uint8_t notify_event, xcb_atom_t selection, std::function<void()> changed)
        : notify_event_(notify_event), selection_(selection), changed_(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != notify_event_) return false;
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == selection_) changed_();
        return false;
    }

private:
    uint8_t notify_event_;
    xcb_atom_t selection_;
    std::function<void()> changed_;
};
#endif

}  // namespace

bool watch_compositing(std::function<void()> changed) {
#ifdef KELVORA_HAVE_XCB_XFIXES
    xcb_connection_t* c = connection();
    if (!c) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present) return false;
    // Selection notices need XFixes 1; the server must hear the version first.
    auto* version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr);
    if (!version) return false;
    const bool usable = version->major_version >= 1;
    std::free(version);
    const xcb_atom_t selection = compositor_selection(c);
    if (!usable || selection == XCB_ATOM_NONE) return false;
    xcb_xfixes_select_selection_input(c, root_of(c), selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    // Lives as long as the application, which owns the filter list.
    auto* watch = new SelectionWatch(
        static_cast<uint8_t>(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY), selection,
        std::move(changed));
    QCoreApplication::instance()->installNativeEventFilter(watch);
    return true;
#else
    (void)changed;
    return false;
#endif
}

bool compositing_active() {
    xcb_connection_t* c = connection();
    if (!c) return true;
    const xcb_atom_t selection = compositor_selection(c);
    if (selection == XCB_ATOM_NONE) return false;
    auto cookie = xcb_get_selection_owner(c, selection);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    if (!reply) return false;
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

namespace {

// _NET_WORKAREA of the first desktop, as Qt reads it; empty without one.
QRect root_work_area(xcb_connection_t* c) {
    auto cookie =
        xcb_get_property(c, 0, root_of(c), atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    QRect area;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL &&
        xcb_get_property_value_length(reply) >= 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        area = QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                     static_cast<int>(v[3]));
    }
    std::free(reply);
    return area;
}

// The monitor's rectangle from RandR 1.5 (which also knows monitors set with
// xrandr --setmonitor), found by its origin: Qt keeps that unscaled.
std::optional<QRect> randr_bounds(xcb_connection_t* c, QPoint origin) {
#ifdef KELVORA_HAVE_XCB_RANDR
    auto cookie = xcb_randr_get_monitors(c, root_of(c), 1);
    xcb_randr_get_monitors_reply_t* reply = xcb_randr_get_monitors_reply(c, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<QRect> found;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        if (m->x == origin.x() && m->y == origin.y()) {
            found = QRect(m->x, m->y, m->width, m->height);
            break;
        }
    }
    std::free(reply);
    return found;
#else
    (void)c;
    (void)origin;
    return std::nullopt;
#endif
}

void configure(QWidget* window, uint16_t mask, const uint32_t* values) {
    xcb_connection_t* c = connection();
    xcb_configure_window(c, static_cast<xcb_window_t>(window->winId()), mask, values);
    xcb_flush(c);
}

// A window manager applies a new size in its own time; what follows a resize
// (placing the window by its outer size) needs the size it asked for. Waits
// briefly for it, and goes on with whatever the window manager chose.
void await_size(QWidget* window, QSize size) {
    xcb_connection_t* c = connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        const bool done =
            !geometry || (geometry->width == size.width() && geometry->height == size.height());
        std::free(geometry);
        if (done) return;
        QThread::msleep(2);
    }
}

}  // namespace

std::optional<NativeMonitor> native_monitor(const QScreen* screen) {
    xcb_connection_t* c = connection();
    if (!c || !screen) return std::nullopt;
    const QRect logical = screen->geometry();
    QRect bounds =
        randr_bounds(c, logical.topLeft())
            .value_or(QRect(logical.topLeft(), logical.size() * screen->devicePixelRatio()));
    const QRect work = root_work_area(c);
    return NativeMonitor{bounds, work.isValid() ? (bounds & work) : bounds};
}

std::optional<QRect> native_geometry(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->windowHandle()) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    auto geometry_cookie = xcb_get_geometry(c, id);
    auto translate_cookie = xcb_translate_coordinates(c, id, root_of(c), 0, 0);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometry_cookie, nullptr);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(c, translate_cookie, nullptr);
    std::optional<QRect> result;
    if (geometry && origin)
        result = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return result;
}

bool set_native_position(QWidget* window, QPoint position) {
    if (!connection() || !window) return false;
    const uint32_t values[] = {static_cast<uint32_t>(position.x()),
                               static_cast<uint32_t>(position.y())};
    configure(window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    return true;
}

bool set_native_size(QWidget* window, QSize size) {
    if (!connection() || !window || size.isEmpty()) return false;
    const uint32_t values[] = {static_cast<uint32_t>(size.width()),
                               static_cast<uint32_t>(size.height())};
    configure(window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    await_size(window, size);
    return true;
}

bool set_native_geometry(QWidget* window, QRect geometry) {
    if (!connection() || !window || geometry.isEmpty()) return false;
    const uint32_t values[] = {
        static_cast<uint32_t>(geometry.x()), static_cast<uint32_t>(geometry.y()),
        static_cast<uint32_t>(geometry.width()), static_cast<uint32_t>(geometry.height())};
    configure(window,
              XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                  XCB_CONFIG_WINDOW_HEIGHT,
              values);
    await_size(window, geometry.size());
    return true;
}

void allow_any_size(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // WM_SIZE_HINTS: 18 CARD32, the first the flags (ICCCM 4.1.2.3).
    constexpr uint32_t resize_increment = 1u << 6;
    constexpr uint32_t base_size = 1u << 8;
    auto cookie =
        xcb_get_property(c, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 18 * 4) {
        uint32_t hints[18];
        std::memcpy(hints, xcb_get_property_value(reply), sizeof hints);
        if (hints[0] & (resize_increment | base_size)) {
            hints[0] &= ~(resize_increment | base_size);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                                XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
            xcb_flush(c);
        }
    }
    std::free(reply);
}

}  // namespace kelvora::x11
