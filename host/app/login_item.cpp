#include "app/login_item.h"

#include "app/settings_store.h"
#include "core/log.h"

namespace kelvora {

namespace {

// The pages keep a copy of the record and send it back whole on their next
// save; a login item switched behind their back would come back with it. So
// they get the record again, with the live state, whenever the item changes
// other than through a save. The file itself is left alone: every load reads
// the live state anyway.
void announce_login_item(AppContext& context) {
    (void)context.shell.broadcast(settings_changed_event, settings_to_json(load_settings(context)));
}

}  // namespace

Result<bool> is_autostart_enabled(AppContext& context) { return context.autostart.is_registered(); }

bool login_item_registered(AppContext& context) {
    auto registered = context.autostart.is_registered();
    return registered.ok() && *registered;
}

void mark_login_item(AppContext& context) {
    (void)context.shell.set_tray_check(login_item_menu_id, login_item_registered(context));
}

Status set_autostart(AppContext& context, bool enable) {
    Status status =
        enable ? context.autostart.register_item() : context.autostart.unregister_item();
    mark_login_item(context);
    if (status) announce_login_item(context);
    return status;
}

void toggle_login_item_from_menu(AppContext& context, std::optional<bool> wanted) {
    bool enable = true;
    if (wanted) {
        enable = *wanted;
    } else if (auto registered = context.autostart.is_registered(); registered.ok()) {
        enable = !*registered;
    }
    Status status =
        enable ? context.autostart.register_item() : context.autostart.unregister_item();
    if (!status)
        log_problem(LogLevel::warning, "menu",
                    std::string(login_item_menu_id) + ": " + status.error());
    mark_login_item(context);
    announce_login_item(context);
}

}  // namespace kelvora
