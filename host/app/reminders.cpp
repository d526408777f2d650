#include "app/reminders.h"

#include <algorithm>
#include <set>

#include "app/context.h"
#include "app/personal_events.h"
#include "app/settings_store.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/small_file.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t max_shown_file_bytes = 1024 * 1024;

bool digits(std::string_view text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int number(std::string_view text, std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
    return n;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

long day_of(const std::string& wall) {
    return days_from_civil(number(wall, 0, 4), number(wall, 5, 2), number(wall, 8, 2));
}

Result<std::string> text_field(const Json& object, const char* key, std::size_t max_bytes,
                               bool allow_line_breaks) {
    if (!object.contains(key) || !object[key].is_string())
        return fail(std::string("`") + key + "` must be text");
    std::string text = object[key].get<std::string>();
    if (text.empty() || text.size() > max_bytes || !is_utf8(text))
        return fail(std::string("`") + key + "` must be 1 to " + std::to_string(max_bytes) +
                    " bytes of text");
    for (unsigned char c : text)
        if ((c < 0x20 && !(allow_line_breaks && c == '\n')) || c == 0x7F)
            return fail(std::string("`") + key + "` holds a control character");
    return text;
}

}  // namespace

bool is_wall_time(std::string_view t) {
    if (t.size() != 16 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':') return false;
    if (!digits(t, 0, 4) || !digits(t, 5, 2) || !digits(t, 8, 2) || !digits(t, 11, 2) ||
        !digits(t, 14, 2))
        return false;
    const int year = number(t, 0, 4), month = number(t, 5, 2), day = number(t, 8, 2);
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > month_days(year, month))
        return false;
    return number(t, 11, 2) <= 23 && number(t, 14, 2) <= 59;
}

Result<std::vector<Reminder>> check_reminder_schedule(const Json& schedule) {
    if (!schedule.is_array()) return fail("expected a list of reminders");
    if (schedule.size() > max_scheduled_reminders)
        return fail("at most " + std::to_string(max_scheduled_reminders) + " reminders");
    std::vector<Reminder> out;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        const Json& item = schedule[i];
        const std::string where = "reminder " + std::to_string(i + 1) + ": ";
        if (!item.is_object()) return fail(where + "expected an object");
        for (const auto& entry : item.items()) {
            static const std::set<std::string> keys{"id", "at", "title", "body", "day"};
            if (!keys.count(entry.key())) return fail(where + "unknown key `" + entry.key() + "`");
        }
        Reminder r;
        auto id = text_field(item, "id", 200, false);
        if (!id) return fail(where + id.error());
        if (!ids.insert(id.value()).second) return fail(where + "the id is given twice");
        r.id = id.value();
        auto at = text_field(item, "at", 16, false);
        if (!at || !is_wall_time(at.value()))
            return fail(where + "`at` must be a local time \"YYYY-MM-DDTHH:MM\"");
        r.at = at.value();
        auto title = text_field(item, "title", 1000, false);
        if (!title) return fail(where + title.error());
        r.title = title.value();
        auto body = text_field(item, "body", 2000, true);
        if (!body) return fail(where + body.error());
        r.body = body.value();
        const Json& day = item.contains("day") ? item["day"] : Json();
        auto whole = [&](const char* key, int low, int high) -> std::optional<int> {
            if (!day.is_object() || !day.contains(key) || !day[key].is_number_unsigned())
                return std::nullopt;
            const auto n = day[key].get<std::uint64_t>();
            if (n < static_cast<std::uint64_t>(low) || n > static_cast<std::uint64_t>(high))
                return std::nullopt;
            return static_cast<int>(n);
        };
        auto year = whole("year", 2000, 2090), month = whole("month", 1, 12),
             day_number = whole("day", 1, 32);
        if (!year || !month || !day_number || day.size() != 3)
            return fail(where + "`day` must be {year 2000-2090, month 1-12, day 1-32}");
        r.day = BsDay{*year, *month, *day_number};
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Reminder> due_reminders(const std::vector<Reminder>& schedule,
                                    const ShownReminders& shown, const std::string& now) {
    std::vector<Reminder> out;
    for (const Reminder& r : schedule) {
        if (r.at > now || r.at.compare(0, 10, now, 0, 10) != 0) continue;
        if (shown.count(r.id)) continue;
        out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Reminder& a, const Reminder& b) { return a.at < b.at; });
    return out;
}

std::optional<std::string> next_reminder_time(const std::vector<Reminder>& schedule,
                                              const ShownReminders& shown, const std::string& now) {
    std::optional<std::string> next;
    for (const Reminder& r : schedule) {
        if (r.at <= now || shown.count(r.id)) continue;
        if (!next || r.at < *next) next = r.at;
    }
    return next;
}

Result<ShownReminders> parse_shown_reminders(std::string_view text) {
    auto parsed = parse_strict_json(text);
    if (!parsed) return fail(parsed.error());
    const Json& record = parsed.value();
    if (!record.is_object() || record.size() != 2 || !record.contains("version") ||
        record["version"] != 1 || !record.contains("shown") || !record["shown"].is_object())
        return fail("expected {\"version\": 1, \"shown\": {...}}");
    ShownReminders shown;
    for (const auto& entry : record["shown"].items()) {
        if (!entry.value().is_string() || !is_wall_time(entry.value().get<std::string>()) ||
            entry.key().empty() || entry.key().size() > 200)
            return fail("a shown reminder is not an id and a time");
        shown[entry.key()] = entry.value().get<std::string>();
    }
    return shown;
}

std::string serialize_shown_reminders(const ShownReminders& shown) {
    Json record{{"version", 1}, {"shown", Json::object()}};
    for (const auto& [id, at] : shown) record["shown"][id] = at;
    return record.dump(2) + "\n";
}

void forget_old_reminders(ShownReminders& shown, const std::string& now, int days) {
    if (!is_wall_time(now)) return;
    const long today = day_of(now);
    std::erase_if(shown, [&](const auto& entry) { return day_of(entry.second) < today - days; });
}

Status set_reminder_schedule(AppContext& context, const Json& schedule) {
    auto checked = check_reminder_schedule(schedule);
    if (!checked) return fail(checked.error());
    context.reminders.schedule = std::move(checked).value();
    if (context.reminders.changed) context.reminders.changed();
    return {};
}

namespace {

struct ShownFile {
    std::optional<std::filesystem::path> path;
    ShownReminders shown;
    std::optional<std::string> text;
};

ShownFile read_shown(AppContext& context) {
    ShownFile file;
    auto folder = resolve_app_folder(context);
    if (!folder) return file;
    file.path = folder.value() / shown_reminders_file_name;
    const SmallFile read = read_small_file(*file.path, max_shown_file_bytes);
    if (read.kind != SmallFile::Kind::text) return file;
    if (auto parsed = parse_shown_reminders(read.text)) {
        file.shown = std::move(parsed).value();
        file.text = read.text;
    }
    return file;
}

}  // namespace

std::vector<Reminder> take_due_reminders(AppContext& context, const std::string& now) {
    ShownFile file = read_shown(context);
    std::vector<Reminder> due = due_reminders(context.reminders.schedule, file.shown, now);
    if (due.empty() || !file.path) return due;
    for (const Reminder& r : due) file.shown[r.id] = r.at;
    forget_old_reminders(file.shown, now, shown_reminders_kept_days);
    if (Status written = platform::replace_file_atomically(
            *file.path, serialize_shown_reminders(file.shown), file.text);
        !written) {
        // Better unshown than shown again at every start.
        return {};
    }
    return due;
}

std::optional<std::string> next_reminder_time(AppContext& context, const std::string& now) {
    return next_reminder_time(context.reminders.schedule, read_shown(context).shown, now);
}

std::optional<BsDay> take_wanted_day(AppContext& context) {
    auto day = context.reminders.wanted_day;
    context.reminders.wanted_day.reset();
    return day;
}

}  // namespace kelvora
