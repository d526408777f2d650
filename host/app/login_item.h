// The login item ("Start at Login"): its state as the pages and the tray see
// it, and the changes they ask for.
#pragma once

#include <optional>

#include "app/context.h"

namespace kelvora {

// The tray menu's id of the login item's check item.
inline constexpr const char* login_item_menu_id = "toggle_autostart";

Result<bool> is_autostart_enabled(AppContext& context);
// Registers or removes the item; the tray's mark and the pages follow the
// state the system then reports.
Status set_autostart(AppContext& context, bool enable);

// The tray's check mark shows the login item as it is now, whoever changed
// it (a page, the tray, another instance, a hand in the autostart folder).
// One that cannot be queried is shown as off.
void mark_login_item(AppContext& context);
// Whether the item is registered, for a menu being built; a state that
// cannot be read counts as off.
bool login_item_registered(AppContext& context);

// The tray item was chosen: does what its mark offered. `wanted` is the mark
// after the choice; without it (a stale menu of another kind) the item flips
// the real state. A failure goes to the trace: no page is there to tell.
void toggle_login_item_from_menu(AppContext& context, std::optional<bool> wanted);

}  // namespace kelvora
