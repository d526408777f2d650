// Saving the calendar's holiday export (an iCalendar file) where the user
// chooses: the page hands over the text and a suggested name; where it goes
// is decided only by the system's save dialog.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/context.h"

namespace kelvora {

// A year's holidays and festivals come to about 40 KB; anything far larger is
// not an export of ours.
inline constexpr std::size_t calendar_export_max_bytes = 1024 * 1024;
inline constexpr std::size_t calendar_export_max_name_bytes = 128;

// Why `name` is not a plain file name ending in ".ics", if it is not.
std::optional<std::string> calendar_export_name_problem(const std::string& name);
// Why `text` is not an iCalendar text within the size cap, if it is not.
std::optional<std::string> calendar_export_text_problem(const std::string& text);

// Asks where to save (over `sender`), then writes the text there whole, and
// tells `done`: true: saved; false: the user cancelled, nothing written. One
// dialog at a time; a request while one is open, or right after a cancel
// without a press of the person's since, is refused without a dialog.
void save_calendar_file(AppContext& context, Window* sender, const std::string& name,
                        const std::string& text, std::function<void(Result<bool>)> done);

}  // namespace kelvora
