// The tray icon and its menu, the widget's context menu, the one menu handler
// and the tray click handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"

namespace kelvora {

std::vector<MenuEntry> tray_menu_entries(bool autostart_checked);
// Hiding needs a tray to come back from, and snap and reset a window system
// that lets the program place its windows; without them those items are
// shown disabled.
// `current_size`: the size preset the widget has now ("custom" or none: no mark).
std::vector<MenuEntry> context_menu_entries(bool tray_available = true, bool can_place = true,
                                            std::string_view current_size = {});

// Builds the tray; a failure fails start-up.
Status setup_tray(AppContext& context);
Status show_widget_context_menu(AppContext& context, Window* sender);

// `checked`: for a check item, its mark after the choice (what the person
// asked for).
void handle_menu_item(AppContext& context, const std::string& id,
                      std::optional<bool> checked = std::nullopt);
// Brings the tray menu's marks in line with the real state; called as the
// menu opens.
void refresh_tray_menu(AppContext& context);
void handle_tray_event(AppContext& context, const TrayEvent& event);
// Someone started the program again while it runs: a hidden widget is shown
// and brought forward; a shown one stays and the calendar opens.
void handle_later_start(AppContext& context);

}  // namespace kelvora
