// The calendar and settings windows: brought forward on demand, created when
// missing.
#pragma once

#include <optional>
#include <string>

#include "app/context.h"

namespace kelvora {

void show_calendar_window(AppContext& context);
// `page` absent means "system"; any other string is passed on unchanged.
void show_settings_window(AppContext& context, const std::optional<std::string>& page);

}  // namespace kelvora
