// Reminders: the schedule the widget page works out (the tithis are the
// engine's, in JavaScript), which of them are due, and the record of those
// already shown ("reminders-shown.json" beside the preferences), so that none
// is shown twice, across restarts too. Times are local wall-clock times
// "YYYY-MM-DDTHH:MM", which sort as text.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kelvora {

struct AppContext;

inline constexpr const char* shown_reminders_file_name = "reminders-shown.json";
inline constexpr std::size_t max_scheduled_reminders = 400;
// What was shown is remembered this long, well past the schedule's reach.
inline constexpr int shown_reminders_kept_days = 120;

struct BsDay {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;

    bool operator==(const BsDay&) const = default;
};

struct Reminder {
    std::string id;
    std::string at;  // local "YYYY-MM-DDTHH:MM"
    std::string title;
    std::string body;
    BsDay day;  // the day to open when the notification is clicked

    bool operator==(const Reminder&) const = default;
};

// id -> the time it was due.
using ShownReminders = std::map<std::string, std::string>;

// What the host keeps between commands: the schedule last handed over, the
// day a clicked reminder asked the calendar for, and how to re-arm the timer.
struct ReminderState {
    std::vector<Reminder> schedule;
    std::optional<BsDay> wanted_day;
    // Set by the program: called after the schedule changed.
    std::function<void()> changed;
    // Set by the program: tells its argument whether a notification service
    // answers now ("available", "unavailable"), once it knows.
    std::function<void(std::function<void(std::string)>)> service_status;
};

// Whether `text` is a local time "YYYY-MM-DDTHH:MM" of a real date.
bool is_wall_time(std::string_view text);

// Reads the schedule strictly: a list of at most max_scheduled_reminders
// objects {id, at, title, body, day: {year, month, day}}, ids unique.
Result<std::vector<Reminder>> check_reminder_schedule(const nlohmann::ordered_json& schedule);

// The reminders to show at `now`: due at or before it on the same date (one
// missed while the program was not running is shown at the next start that
// day, never a day late), not yet shown.
std::vector<Reminder> due_reminders(const std::vector<Reminder>& schedule,
                                    const ShownReminders& shown, const std::string& now);
// The earliest time after `now` at which one not yet shown falls due.
std::optional<std::string> next_reminder_time(const std::vector<Reminder>& schedule,
                                              const ShownReminders& shown, const std::string& now);

// The shown-state file: {"version": 1, "shown": {id: at, ...}}. A broken file
// reads as nothing shown (a reminder may then come again; none is lost).
Result<ShownReminders> parse_shown_reminders(std::string_view text);
std::string serialize_shown_reminders(const ShownReminders& shown);
// Drops what was due more than `days` days before `now`.
void forget_old_reminders(ShownReminders& shown, const std::string& now, int days);

// The commands' side.
Status set_reminder_schedule(AppContext& context, const nlohmann::ordered_json& schedule);
// Reads the shown-state file, answers the due reminders and records them as
// shown (the file is written before they are shown: a crash in between loses
// a reminder rather than repeating it forever).
std::vector<Reminder> take_due_reminders(AppContext& context, const std::string& now);
std::optional<std::string> next_reminder_time(AppContext& context, const std::string& now);
// The day a clicked reminder asked for, once.
std::optional<BsDay> take_wanted_day(AppContext& context);

}  // namespace kelvora
