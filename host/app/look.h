// The person's look across windows: the text size of the calendar and
// settings windows, the tray's date, and the desktop's light or dark.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/settings.h"
#include "core/result.h"

namespace kelvora {

// The text size the windows get for the record's `textScale`: the nearest of
// the steps this version offers (a newer version's step is shown as one).
double text_scale_step(double wanted);

// Gives the calendar and settings windows, those that exist, the record's
// text size.
void apply_text_scale(AppContext& context, const AppSettings& settings);

// Why the tray cannot show this day text ("1".."32" in Latin or Devanagari
// digits) or tooltip (one to four lines of at most 512 bytes), if it cannot.
std::optional<std::string> tray_day_problem(const std::string& day);
std::optional<std::string> tray_tooltip_problem(const std::string& tooltip);

// Sets the tray icon's day and tooltip; only the widget's page, which keeps
// today's date, may.
Status set_tray_status(AppContext& context, Window* sender, const std::optional<std::string>& day,
                       const std::string& tooltip);

// {"colorScheme": "dark" | "light" | ""}: what the desktop prefers.
nlohmann::ordered_json desktop_look(AppContext& context);

// Tells every page the desktop's preference changed.
void desktop_look_changed(AppContext& context);

}  // namespace kelvora
