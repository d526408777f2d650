#include "app/secondary_windows.h"

#include "app/config.h"
#include "app/look.h"
#include "app/settings_store.h"

namespace kelvora {

namespace {

constexpr const char* default_settings_page = "system";

// Brings an existing window to the front. The icon is set again each time so
// that a window whose icon was lost (for example after an icon theme change)
// gets it back. Every step is tried even when an earlier one failed.
void bring_forward(Window& window) {
    (void)window.set_icon();
    (void)window.unminimize();
    (void)window.show();
    (void)window.set_focus();
}

// A window that was not created at start-up (or could not be) is created here,
// visible at once and centred, from its fixed definition.
void create_visible(AppContext& context, WindowDefinition definition) {
    definition.visible = true;
    definition.centered = true;
    auto created = context.shell.create_window(definition);
    if (!created || *created == nullptr) return;
    (void)(*created)->set_icon();
    apply_text_scale(context, load_settings(context));
}

}  // namespace

void show_calendar_window(AppContext& context) {
    if (Window* window = context.shell.find_window(config::calendar_label)) {
        bring_forward(*window);
        return;
    }
    create_visible(context, config::window_definition(config::calendar_label));
}

void show_settings_window(AppContext& context, const std::optional<std::string>& page) {
    const std::string name = page.value_or(default_settings_page);

    if (Window* window = context.shell.find_window(config::settings_label)) {
        bring_forward(*window);
        // Sent only after show and focus, so the pane switches in a window
        // the user can already see.
        (void)context.shell.broadcast("navigate-to-page", nlohmann::json(name));
        return;
    }

    WindowDefinition definition = config::window_definition(config::settings_label);
    // The name goes into the query unchanged: the shell fixes the origin and
    // the path, so whatever the name holds ('#', '&', '/', "..") it can only
    // change the query or fragment of the settings page, never leave it. The
    // page ignores a tab name it does not know.
    definition.page = definition.page + "?tab=" + name;
    create_visible(context, std::move(definition));
}

bool handle_close_request(AppContext& context, Window& window) {
    const std::string& label = window.label();
    if (label == config::calendar_label || label == config::settings_label) {
        (void)window.hide();  // the window and its page stay alive with their state
        return false;
    }
    if (label == config::main_label) {
        // Without a tray nothing could bring a hidden or destroyed widget
        // back, and the next start would make a second program: end instead.
        if (!context.shell.tray_available()) {
            context.shell.request_exit(0);
            return true;
        }
        // Read at the moment of the request, so a change saved a moment ago counts.
        if (!load_settings(context).closeToTray) return true;
        (void)window.hide();
        return false;
    }
    // Not one of ours: leave the close as it was asked.
    return true;
}

}  // namespace kelvora
