// The reminder schedule: which reminders are due, when the next one is, and
// the record of those shown, against real files in a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/reminders.h"
#include "app/settings_store.h"
#include "fake_shell.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::TempFolder;
using Json = nlohmann::ordered_json;

Reminder reminder(const std::string& id, const std::string& at) {
    return Reminder{id, at, "title " + id, "body", BsDay{2083, 8, 30}};
}

Json as_json(const Reminder& r) {
    return Json{{"id", r.id},
                {"at", r.at},
                {"title", r.title},
                {"body", r.body},
                // Whole numbers as a parse gives them: unsigned.
                {"day",
                 {{"year", unsigned(r.day.year)},
                  {"month", unsigned(r.day.month)},
                  {"day", unsigned(r.day.day)}}}};
}

TEST(Reminders, DueAreThoseOfTheSameDateUpToNowNotShown) {
    const std::vector<Reminder> schedule = {
        reminder("yesterday", "2026-12-15T20:00"), reminder("early", "2026-12-16T06:00"),
        reminder("now", "2026-12-16T08:00"),       reminder("shown", "2026-12-16T07:00"),
        reminder("later", "2026-12-16T08:01"),     reminder("tomorrow", "2026-12-17T08:00"),
    };
    const ShownReminders shown{{"shown", "2026-12-16T07:00"}};
    struct Case {
        std::string now;
        std::vector<std::string> due;
        std::optional<std::string> next;
    };
    const std::vector<Case> cases = {
        {"2026-12-16T05:59", {}, "2026-12-16T06:00"},
        {"2026-12-16T08:00", {"early", "now"}, "2026-12-16T08:01"},
        {"2026-12-16T23:59", {"early", "now", "later"}, "2026-12-17T08:00"},
        // A day late is too late: the next day's alone.
        {"2026-12-17T09:00", {"tomorrow"}, std::nullopt},
        {"2026-12-15T21:00", {"yesterday"}, "2026-12-16T06:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        std::vector<std::string> due;
        for (const auto& r : due_reminders(schedule, shown, c.now)) due.push_back(r.id);
        EXPECT_EQ(due, c.due);
        EXPECT_EQ(next_reminder_time(schedule, shown, c.now), c.next);
    }
}

TEST(Reminders, TheScheduleIsReadStrictly) {
    const Json good = as_json(reminder("a", "2026-12-16T08:00"));
    auto changed = [&](const char* key, Json value) {
        Json copy = good;
        copy[key] = std::move(value);
        return copy;
    };
    struct Case {
        const char* what;
        Json schedule;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"one", Json::array({good}), true},
        {"none", Json::array(), true},
        {"not a list", good, false},
        {"an id twice", Json::array({good, good}), false},
        {"30 February", Json::array({changed("at", "2026-02-30T08:00")}), false},
        {"24:00", Json::array({changed("at", "2026-12-16T24:00")}), false},
        {"seconds", Json::array({changed("at", "2026-12-16T08:00:00")}), false},
        {"an empty title", Json::array({changed("title", "")}), false},
        {"a day without its year", Json::array({changed("day", Json{{"month", 1}, {"day", 1}})}),
         false},
        {"month 13", Json::array({changed("day", Json{{"year", 2083}, {"month", 13}, {"day", 1}})}),
         false},
        {"an unknown key", Json::array({changed("sound", "bell")}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto checked = check_reminder_schedule(c.schedule);
        EXPECT_EQ(checked.ok(), c.ok) << (checked.ok() ? "" : checked.error());
    }
}

TEST(Reminders, TheShownFileReadsBackAndForgetsOldEntries) {
    ShownReminders shown{{"old", "2026-08-01T08:00"}, {"recent", "2026-12-01T08:00"}};
    auto again = parse_shown_reminders(serialize_shown_reminders(shown));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), shown);
    forget_old_reminders(shown, "2026-12-16T08:00", 120);
    EXPECT_EQ(shown, (ShownReminders{{"recent", "2026-12-01T08:00"}}));
    for (const char* broken :
         {"", "{}", R"({"version": 2, "shown": {}})", R"({"version": 1, "shown": {"a": "today"}})",
          R"({"version": 1, "shown": {"a": "2026-12-01T08:00", "a": "2026-12-01T08:00"}})"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(parse_shown_reminders(broken).ok());
    }
}

class ReminderStateTest : public ::testing::Test {
protected:
    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart{&shell.log};
    AppContext context{shell, autostart,
                       [this]() -> Result<std::filesystem::path> { return folder.path(); }};
};

TEST_F(ReminderStateTest, AReminderIsShownOnceAcrossRestarts) {
    int changes = 0;
    context.reminders.changed = [&] { ++changes; };
    const Json schedule = Json::array(
        {as_json(reminder("a", "2026-12-16T08:00")), as_json(reminder("b", "2026-12-16T09:00"))});
    ASSERT_TRUE(
        run_command(context, "set_reminder_schedule", Json{{"schedule", schedule}}.dump(), nullptr)
            .ok());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(take_due_reminders(context, "2026-12-16T08:30").size(), 1u);
    EXPECT_TRUE(take_due_reminders(context, "2026-12-16T08:31").empty());
    EXPECT_EQ(next_reminder_time(context, "2026-12-16T08:31"), "2026-12-16T09:00");

    // A new start: the same schedule handed over again, what was shown is on file.
    AppContext restarted{shell, autostart,
                         [this]() -> Result<std::filesystem::path> { return folder.path(); }};
    ASSERT_TRUE(set_reminder_schedule(restarted, schedule).ok());
    const auto due = take_due_reminders(restarted, "2026-12-16T09:05");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].id, "b");
    EXPECT_TRUE(take_due_reminders(restarted, "2026-12-16T09:06").empty());
}

TEST_F(ReminderStateTest, TheHolidayEveTimeIsAClockTime) {
    struct Case {
        const char* time;
        bool saved;
    };
    for (const Case& c : std::vector<Case>{{"07:30", true},
                                           {"23:59", true},
                                           {"24:00", false},
                                           {"7:30", false},
                                           {"07:60", false},
                                           {"", false},
                                           {"07:30 ", false}}) {
        SCOPED_TRACE(c.time);
        AppSettings wanted;
        wanted.remindHolidayEve = true;
        wanted.holidayEveTime = c.time;
        EXPECT_EQ(save_app_settings(context, wanted).ok(), c.saved);
        EXPECT_EQ(load_settings(context).holidayEveTime == c.time, c.saved);
    }
}

TEST_F(ReminderStateTest, TheWantedDayIsTakenOnce) {
    context.reminders.wanted_day = BsDay{2083, 8, 30};
    auto first = run_command(context, "take_wanted_day", "", nullptr);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), (Json{{"year", 2083}, {"month", 8}, {"day", 30}}));
    EXPECT_TRUE(run_command(context, "take_wanted_day", "", nullptr).value().is_null());
}

}  // namespace
}  // namespace kelvora
