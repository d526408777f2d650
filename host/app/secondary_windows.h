// The program's windows: the calendar and settings windows brought forward on
// demand (created when missing), and what closing each window does.
#pragma once

#include <optional>
#include <string>

#include "app/context.h"

namespace kelvora {

void show_calendar_window(AppContext& context);
// `page` absent means "system"; any other string is passed on unchanged.
void show_settings_window(AppContext& context, const std::optional<std::string>& page);

// Close request of a window: true lets the close go ahead. The calendar and
// settings windows hide; the widget hides to the tray unless the person chose
// otherwise or there is no tray to come back from.
bool handle_close_request(AppContext& context, Window& window);

}  // namespace kelvora
