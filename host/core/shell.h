// The window shell as the host's logic sees it: windows looked up by label,
// monitors, menus, the tray, event broadcast and exit. host/app talks only to
// this interface; shell/qt_shell.* implements it with Qt, and the unit tests
// use an in-memory shell. It lives in core/ so that app/ and shell/ both stand
// on it without including each other.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kelvora {

// Physical pixels of the virtual screen (origin: the primary monitor's top-left).
struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Rect&) const = default;
};

struct Monitor {
    Rect work_area;      // physical pixels, excludes panels and docks
    double scale = 1.0;  // device pixel ratio
    Rect bounds;         // the whole monitor, physical pixels
};

struct WindowDefinition {
    std::string label;
    std::string page;  // path below the program's origin, e.g. "index.html"
    std::string title;
    int width = 0;  // logical pixels of the client area
    int height = 0;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool centered = false;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool resizable = true;
    bool focus = true;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    virtual Result<bool> is_visible() = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    virtual Status unminimize() = 0;
    virtual Status set_always_on_top(bool on_top) = 0;
    // Client-area size in logical pixels, exactly as given.
    virtual Status set_size(uint32_t width, uint32_t height) = 0;
    virtual Result<Point> outer_position() = 0;
    virtual Result<Size> outer_size() = 0;
    virtual Status set_outer_position(Point position) = 0;
    virtual Result<double> scale_factor() = 0;
    // The monitor the window is on; none when the shell cannot tell.
    virtual Result<std::optional<Monitor>> current_monitor() = 0;
    // Sets the window icon image carried in the executable.
    virtual Status set_icon() = 0;
    // Draws the page `factor` times larger (text and layout alike, as a
    // browser's zoom does), the window keeping its size.
    virtual Status set_text_scale(double factor) = 0;
};

struct MenuEntry {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    bool checked = false;
    bool enabled = true;

    static MenuEntry item(std::string id, std::string text, bool enabled = true) {
        return {Kind::item, std::move(id), std::move(text), false, enabled};
    }
    static MenuEntry check(std::string id, std::string text, bool checked) {
        return {Kind::check, std::move(id), std::move(text), checked};
    }
    static MenuEntry separator() { return {Kind::separator, {}, {}, false}; }
};

enum class MouseButton { left, right, middle };

// Pointer events of the tray icon that reach the tray click handler (the
// tray reports clicks once the button is released).
struct TrayEvent {
    enum class Kind { click, double_click };
    Kind kind = Kind::click;
    MouseButton button = MouseButton::left;
};

class Shell {
public:
    virtual ~Shell() = default;

    // nullptr when no window has that label (for example a destroyed widget).
    virtual Window* find_window(const std::string& label) = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    // Every monitor of the desktop, in physical pixels.
    virtual Result<std::vector<Monitor>> monitors() = 0;
    // Whether the desktop shows the tray icon right now (a StatusNotifier
    // host or an XEmbed tray): without one, a hidden widget has no way back.
    virtual bool tray_available() = 0;
    // Whether the window system lets the program place its own windows
    // (X11 does; a native Wayland client cannot).
    virtual bool can_place_windows() = 0;
    virtual Result<Window*> create_window(const WindowDefinition& definition) = 0;
    // Sends a host event to every open page of the program's origin.
    virtual Status broadcast(const std::string& event, const nlohmann::ordered_json& payload) = 0;
    // Pops a menu up over `window` at the pointer; the chosen id goes to the
    // menu handler. Returns once the menu is shown; `closed` runs once it has
    // gone again, chosen or dismissed (not when the pop-up failed).
    virtual Status popup_menu(Window& window, const std::vector<MenuEntry>& entries,
                              std::function<void()> closed) = 0;
    // Builds the tray icon with the window icon image (or the default icon),
    // the tooltip and the menu. The shell keeps it until exit.
    virtual Status create_tray(const std::string& tooltip, const std::vector<MenuEntry>& menu) = 0;
    // Sets the check mark of the tray menu's check item `id`.
    virtual Status set_tray_check(const std::string& id, bool checked) = 0;
    // What a save dialog offers: its title, the suggested file name and the
    // file types as a Qt-style filter ("iCalendar files (*.ics)").
    struct SaveRequest {
        std::string title;
        std::string suggested_name;
        std::string file_types;
    };
    // The tray icon shows `day` (a day of the month, in its digits) drawn
    // over the icon's colours, or the program's image when none; `tooltip`
    // is its tooltip, lines separated by "\n".
    virtual Status set_tray_status(const std::optional<std::string>& day,
                                   const std::string& tooltip) = 0;
    // The desktop's light or dark preference: "dark", "light", or "" when it
    // states none.
    virtual std::string desktop_color_scheme() = 0;
    // Asks the user where to save a file, with the system's save dialog over
    // `parent` (none: a dialog of its own). The dialog does not hold up the
    // other windows: `answer` gets the chosen path, or none when the user
    // cancelled, once it closes (which may be before this returns).
    using SavePathAnswer = std::function<void(Result<std::optional<std::string>>)>;
    virtual void ask_save_path(Window* parent, const SaveRequest& request,
                               SavePathAnswer answer) = 0;
    // How many times the person has pressed a mouse button, a key (not a
    // repeat) or a touch screen in one of the program's windows. Only the
    // window system makes these; no page script can, so a count that moved
    // tells a request the person made from one a page made on its own.
    virtual uint64_t user_presses() = 0;
    // Ends the event loop; the process exits with `code`.
    virtual void request_exit(int code) = 0;
};

}  // namespace kelvora
