// In-memory window shell and login item for the host tests. Every operation
// is recorded in one shared call log (so tests can check the order of steps)
// and any operation can be made to fail by naming it in `failures`.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "core/shell.h"

namespace kelvora::testing {

using CallLog = std::vector<std::string>;

// Operation name -> failure text. An operation listed here fails with that
// text and changes nothing.
using FailureSet = std::map<std::string, std::string>;

inline std::optional<Failure> injected(const FailureSet& failures, const std::string& op) {
    auto it = failures.find(op);
    if (it == failures.end()) return std::nullopt;
    return fail(it->second);
}

class FakeWindow final : public Window {
public:
    FakeWindow(std::string label, CallLog* log) : label_(std::move(label)), log_(log) {}

    // State, freely set by tests.
    Size logical_size{254, 70};
    double scale = 1.0;
    Point position{0, 0};
    bool visible = true;
    bool always_on_top = false;
    bool minimized = false;
    bool icon_set = false;
    double text_scale = 1.0;
    int focus_count = 0;
    // The monitor the window reports; absent means the shell cannot tell.
    std::optional<Monitor> monitor;
    FailureSet failures;  // keys: the method names below, e.g. "set_size"

    // Physical outer size: logical size times the scale factor, rounded.
    Size physical_size() const {
        return Size{static_cast<int32_t>(std::lround(logical_size.width * scale)),
                    static_cast<int32_t>(std::lround(logical_size.height * scale))};
    }

    const std::string& label() const override { return label_; }

    Result<bool> is_visible() override {
        if (auto f = check("is_visible")) return *f;
        return visible;
    }
    Status show() override {
        if (auto f = check("show")) return *f;
        visible = true;
        return {};
    }
    Status hide() override {
        if (auto f = check("hide")) return *f;
        visible = false;
        return {};
    }
    Status set_focus() override {
        if (auto f = check("set_focus")) return *f;
        ++focus_count;
        return {};
    }
    Status unminimize() override {
        if (auto f = check("unminimize")) return *f;
        minimized = false;
        return {};
    }
    Status set_always_on_top(bool on_top) override {
        if (auto f = check("set_always_on_top", on_top ? "true" : "false")) return *f;
        always_on_top = on_top;
        return {};
    }
    Status set_size(uint32_t width, uint32_t height) override {
        if (auto f = check("set_size", std::to_string(width) + "x" + std::to_string(height)))
            return *f;
        logical_size = Size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
        return {};
    }
    Result<Point> outer_position() override {
        if (auto f = check("outer_position")) return *f;
        return position;
    }
    Result<Size> outer_size() override {
        if (auto f = check("outer_size")) return *f;
        return physical_size();
    }
    Status set_outer_position(Point p) override {
        if (auto f = check("set_outer_position", std::to_string(p.x) + "," + std::to_string(p.y)))
            return *f;
        position = p;
        return {};
    }
    Result<double> scale_factor() override {
        if (auto f = check("scale_factor")) return *f;
        return scale;
    }
    Result<std::optional<Monitor>> current_monitor() override {
        if (auto f = check("current_monitor")) return *f;
        return monitor;
    }
    Status set_icon() override {
        if (auto f = check("set_icon")) return *f;
        icon_set = true;
        return {};
    }
    Status set_text_scale(double factor) override {
        std::ostringstream shown;
        shown << factor;
        if (auto f = check("set_text_scale", shown.str())) return *f;
        text_scale = factor;
        return {};
    }

private:
    // Logs "label.op(args)" and answers the injected failure, if any.
    std::optional<Failure> check(const std::string& op, const std::string& args = {}) {
        if (log_) log_->push_back(label_ + "." + op + "(" + args + ")");
        return injected(failures, op);
    }

    std::string label_;
    CallLog* log_;
};

struct PopupRecord {
    std::string window_label;
    std::vector<MenuEntry> entries;
    std::function<void()> closed;  // what the shell calls once the menu goes
};

struct TrayRecord {
    std::string tooltip;
    std::vector<MenuEntry> menu;
};

struct BroadcastRecord {
    std::string event;
    nlohmann::ordered_json payload;
};

class FakeShell final : public Shell {
public:
    CallLog log;
    // Keys: "primary_monitor", "create_window", "broadcast", "popup_menu",
    // "create_tray". A failed broadcast is still recorded in `log` but not
    // in `broadcasts`.
    FailureSet failures;
    std::optional<Monitor> primary;
    std::vector<Monitor> all_monitors;  // what monitors() answers
    bool tray_shown = true;             // what tray_available() answers
    bool placeable = true;              // what can_place_windows() answers
    std::vector<BroadcastRecord> broadcasts;
    std::vector<PopupRecord> popups;
    std::optional<TrayRecord> tray;
    std::vector<WindowDefinition> created;  // definitions passed to create_window
    std::optional<int> exit_code;

    // Adds a window directly (as start-up would have created it).
    FakeWindow& add_window(const std::string& label) {
        windows_.push_back(std::make_unique<FakeWindow>(label, &log));
        return *windows_.back();
    }
    // Removes a window, as when the widget is destroyed by a close.
    void destroy_window(const std::string& label) {
        std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
    }
    FakeWindow* window(const std::string& label) {
        for (auto& w : windows_)
            if (w->label() == label) return w.get();
        return nullptr;
    }
    std::vector<BroadcastRecord> broadcasts_of(const std::string& event) const {
        std::vector<BroadcastRecord> found;
        for (const auto& b : broadcasts)
            if (b.event == event) found.push_back(b);
        return found;
    }

    Window* find_window(const std::string& label) override { return window(label); }

    Result<std::optional<Monitor>> primary_monitor() override {
        log.push_back("primary_monitor()");
        if (auto f = injected(failures, "primary_monitor")) return *f;
        return primary;
    }

    Result<std::vector<Monitor>> monitors() override {
        log.push_back("monitors()");
        if (auto f = injected(failures, "monitors")) return *f;
        return all_monitors;
    }
    bool tray_available() override { return tray_shown; }
    bool can_place_windows() override { return placeable; }

    Result<Window*> create_window(const WindowDefinition& definition) override {
        log.push_back("create_window(" + definition.label + ")");
        if (auto f = injected(failures, "create_window")) return *f;
        created.push_back(definition);
        FakeWindow& w = add_window(definition.label);
        w.logical_size = Size{definition.width, definition.height};
        w.visible = definition.visible;
        w.always_on_top = definition.always_on_top;
        return static_cast<Window*>(&w);
    }

    Status broadcast(const std::string& event, const nlohmann::ordered_json& payload) override {
        log.push_back("broadcast(" + event + ")");
        if (auto f = injected(failures, "broadcast")) return *f;
        broadcasts.push_back({event, payload});
        return {};
    }

    Status popup_menu(Window& window, const std::vector<MenuEntry>& entries,
                      std::function<void()> closed) override {
        log.push_back("popup_menu(" + window.label() + ")");
        if (auto f = injected(failures, "popup_menu")) return *f;
        popups.push_back({window.label(), entries, std::move(closed)});
        return {};
    }

    Status create_tray(const std::string& tooltip, const std::vector<MenuEntry>& menu) override {
        log.push_back("create_tray()");
        if (auto f = injected(failures, "create_tray")) return *f;
        tray = TrayRecord{tooltip, menu};
        return {};
    }

    // What the tray shows: the day drawn on its icon (none: the program's
    // image) and its tooltip.
    std::optional<std::string> tray_day;
    std::string tray_tooltip;
    std::string desktop_scheme;  // what desktop_color_scheme() answers
    Status set_tray_status(const std::optional<std::string>& day,
                           const std::string& tooltip) override {
        log.push_back("set_tray_status(" + day.value_or("-") + ")");
        if (auto f = injected(failures, "set_tray_status")) return *f;
        if (!tray) return fail("no tray");
        tray_day = day;
        tray_tooltip = tooltip;
        return {};
    }
    std::string desktop_color_scheme() override { return desktop_scheme; }

    Status set_tray_check(const std::string& id, bool checked) override {
        log.push_back("set_tray_check(" + id + "," + (checked ? "true" : "false") + ")");
        if (auto f = injected(failures, "set_tray_check")) return *f;
        if (!tray) return fail("no tray");
        for (MenuEntry& entry : tray->menu) {
            if (entry.id == id && entry.kind == MenuEntry::Kind::check) {
                entry.checked = checked;
                return {};
            }
        }
        return fail("no check item " + id);
    }

    // What the save dialog answers: a path, or none for a cancel. While
    // `hold_save_dialog` is set, the dialog stays open until the test answers
    // it through `open_save_dialog`.
    std::optional<std::string> save_answer;
    std::vector<std::string> save_suggestions;
    std::vector<std::string> save_titles;
    bool hold_save_dialog = false;
    SavePathAnswer open_save_dialog;
    void ask_save_path(Window* parent, const SaveRequest& request, SavePathAnswer answer) override {
        log.push_back("ask_save_path(" + (parent ? parent->label() : std::string()) + ")");
        if (auto f = injected(failures, "ask_save_path")) return answer(*f);
        save_suggestions.push_back(request.suggested_name);
        save_titles.push_back(request.title);
        if (hold_save_dialog) {
            open_save_dialog = std::move(answer);
            return;
        }
        answer(save_answer);
    }

    // The person's presses so far (user_presses).
    uint64_t presses = 0;
    uint64_t user_presses() override { return presses; }

    void request_exit(int code) override {
        log.push_back("request_exit(" + std::to_string(code) + ")");
        exit_code = code;
    }

private:
    std::vector<std::unique_ptr<FakeWindow>> windows_;
};

class FakeAutostart final : public platform::Autostart {
public:
    explicit FakeAutostart(CallLog* log = nullptr) : log_(log) {}

    bool registered = false;
    FailureSet failures;  // keys: "is_registered", "register_item", "unregister_item"

    Result<bool> is_registered() override {
        if (auto f = check("is_registered")) return *f;
        return registered;
    }
    Status register_item() override {
        if (auto f = check("register_item")) return *f;
        registered = true;
        return {};
    }
    Status unregister_item() override {
        if (auto f = check("unregister_item")) return *f;
        registered = false;
        return {};
    }

private:
    std::optional<Failure> check(const std::string& op) {
        if (log_) log_->push_back("autostart." + op + "()");
        return injected(failures, op);
    }
    CallLog* log_;
};

}  // namespace kelvora::testing
