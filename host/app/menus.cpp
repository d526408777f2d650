#include "app/menus.h"

#include <string>

#include "app/config.h"
#include "app/login_item.h"
#include "app/placement.h"
#include "app/secondary_windows.h"
#include "app/settings_store.h"
#include "core/log.h"

namespace kelvora {

namespace {

constexpr const char* no_sender_window = "The context menu has no window to open over";

// "Size: Compact (216×56)", with the menu id "size_compact"; marked when it
// is the widget's size now.
MenuEntry size_item(const SizePreset& preset, std::string_view current) {
    return MenuEntry::check(std::string("size_") + preset.name,
                            std::string("Size: ") + preset.title + " (" +
                                std::to_string(preset.width) + "\u00D7" +
                                std::to_string(preset.height) + ")",
                            current == preset.name);
}

const SizePreset* preset_of_item(const std::string& id) {
    for (const SizePreset& preset : size_presets) {
        if (id == std::string("size_") + preset.name) return &preset;
    }
    return nullptr;
}

void show_and_focus(Window& window) {
    (void)window.show();
    (void)window.set_focus();
}

void toggle_widget(AppContext& context) {
    Window* widget = context.shell.find_window(config::main_label);
    if (!widget) return;
    auto visible = widget->is_visible();
    // A widget whose state cannot be read is hidden: a left click on the tray
    // icon always brings it back.
    if (visible.ok() && !*visible) {
        show_and_focus(*widget);
    } else {
        (void)widget->hide();
    }
}

void hide_widget(AppContext& context) {
    // The item is disabled without a tray; a stale menu must not strand the widget.
    if (!context.shell.tray_available()) return;
    if (Window* widget = context.shell.find_window(config::main_label)) (void)widget->hide();
}

// A failure of an operation started from a menu: there is no page to report
// it to and the person can choose the item again, so it goes to the trace.
void log_failure(const std::string& id, const Status& status) {
    if (!status) log_problem(LogLevel::warning, "menu", id + ": " + status.error());
}

}  // namespace

std::vector<MenuEntry> tray_menu_entries(bool autostart_checked) {
    return {
        MenuEntry::item("toggle_widget", "Toggle Widget"),
        MenuEntry::item("open_calendar", "Open Calendar"),
        MenuEntry::item("open_settings", "Settings & Preferences..."),
        MenuEntry::item("snap_widget", "Snap Widget to Corner"),
        MenuEntry::item("reset_position", "Reset to Bottom-Right (Clock)"),
        MenuEntry::separator(),
        MenuEntry::check(login_item_menu_id, config::autostart_title, autostart_checked),
        MenuEntry::item("open_about", "About & Legal..."),
        MenuEntry::separator(),
        MenuEntry::item("quit", "Exit Kelvora"),
    };
}

std::vector<MenuEntry> context_menu_entries(bool tray_available, bool can_place,
                                            std::string_view current_size) {
    return {
        MenuEntry::item("open_calendar", "Open Calendar"),
        MenuEntry::item("open_settings", "Settings & Preferences..."),
        MenuEntry::separator(),
        size_item(compact_preset, current_size),
        size_item(standard_preset, current_size),
        size_item(expanded_preset, current_size),
        MenuEntry::separator(),
        MenuEntry::item("snap_widget", "Snap to Corner", can_place),
        MenuEntry::item("reset_position", "Reset to Bottom-Right (Clock)", can_place),
        MenuEntry::separator(),
        MenuEntry::item("open_about", "About & Legal..."),
        MenuEntry::separator(),
        MenuEntry::item("hide_widget", "Hide Widget (Tray Only)", tray_available),
        MenuEntry::item("quit", "Exit Kelvora"),
    };
}

Status setup_tray(AppContext& context) {
    return context.shell.create_tray(config::product_name,
                                     tray_menu_entries(login_item_registered(context)));
}

Status show_widget_context_menu(AppContext& context, Window* sender) {
    if (!sender) return fail(no_sender_window);
    // A menu holds the keyboard and the pointer while it is open: a page that
    // asks while one is open, or again after one closed without the person
    // pressing anything since, is answered without a menu.
    Shell& shell = context.shell;
    if (context.context_menu.check(shell.user_presses(), context.now()) !=
        PromptGate::Verdict::allowed)
        return {};
    // Built anew each time; the shell releases it once the pop-up is done.
    context.context_menu.opened();
    auto shown = shell.popup_menu(
        *sender,
        context_menu_entries(shell.tray_available(), shell.can_place_windows(),
                             load_settings(context).widgetSizePreset),
        [&context] { context.context_menu.closed(context.shell.user_presses(), context.now()); });
    if (!shown) context.context_menu.closed(shell.user_presses(), context.now(), false);
    return shown;
}

void refresh_tray_menu(AppContext& context) { mark_login_item(context); }

void handle_menu_item(AppContext& context, const std::string& id, std::optional<bool> checked) {
    if (id == "toggle_widget") {
        toggle_widget(context);
    } else if (id == "open_calendar") {
        show_calendar_window(context);
    } else if (id == "open_settings") {
        show_settings_window(context, std::string("system"));
    } else if (id == "open_about") {
        show_settings_window(context, std::string("about"));
    } else if (id == "snap_widget") {
        log_failure(id, snap_widget(context));
    } else if (id == "reset_position") {
        log_failure(id, reset_widget_position(context));
    } else if (id == login_item_menu_id) {
        toggle_login_item_from_menu(context, checked);
    } else if (id == "quit") {
        context.shell.request_exit(0);
    } else if (const SizePreset* preset = preset_of_item(id)) {
        log_failure(id, set_widget_size(context, preset->width, preset->height));
    } else if (id == "hide_widget") {
        hide_widget(context);
    }
}

void handle_tray_event(AppContext& context, const TrayEvent& event) {
    // Only the release of the left button counts, so a double click acts as
    // the clicks it is made of and never as an action of its own.
    if (event.kind != TrayEvent::Kind::click || event.button != MouseButton::left) return;
    Window* widget = context.shell.find_window(config::main_label);
    if (!widget) return;
    auto visible = widget->is_visible();
    if (visible.ok() && !*visible) {
        show_and_focus(*widget);
    } else {
        (void)widget->set_focus();
    }
}

void handle_later_start(AppContext& context) {
    Window* widget = context.shell.find_window(config::main_label);
    if (widget) {
        auto visible = widget->is_visible();
        if (visible.ok() && !*visible) {
            (void)widget->unminimize();
            show_and_focus(*widget);
            return;
        }
    }
    show_calendar_window(context);
}

}  // namespace kelvora
