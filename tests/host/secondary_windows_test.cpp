// The calendar and settings windows brought forward, or created when missing.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/secondary_windows.h"
#include "fake_shell.h"

namespace kelvora {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::FakeWindow;

class SecondaryWindowsTest : public ::testing::Test {
protected:
    FakeShell shell;
    FakeAutostart autostart;
    AppContext context{shell, autostart,
                       []() -> Result<std::filesystem::path> { return fail("not used"); }};
};

TEST_F(SecondaryWindowsTest, ExistingCalendarIsRestoredShownAndFocused) {
    FakeWindow& calendar = shell.add_window("calendar");
    calendar.visible = false;
    calendar.minimized = true;

    show_calendar_window(context);

    EXPECT_EQ(shell.log, (std::vector<std::string>{"calendar.set_icon()", "calendar.unminimize()",
                                                   "calendar.show()", "calendar.set_focus()"}));
    EXPECT_TRUE(calendar.visible);
    EXPECT_FALSE(calendar.minimized);
    EXPECT_TRUE(shell.broadcasts.empty());
    EXPECT_TRUE(shell.created.empty());
}

TEST_F(SecondaryWindowsTest, ExistingSettingsSwitchesPaneAfterShowAndFocus) {
    struct Case {
        std::optional<std::string> page;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"privacy", "privacy"},
        {std::nullopt, "system"},
        {"about", "about"},
        {"no such pane", "no such pane"},  // passed on unchanged
    };
    // clang-format on
    FakeWindow& settings = shell.add_window("settings");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        shell.log.clear();
        shell.broadcasts.clear();
        settings.visible = false;

        show_settings_window(context, c.page);

        EXPECT_EQ(shell.log, (std::vector<std::string>{
                                 "settings.set_icon()", "settings.unminimize()", "settings.show()",
                                 "settings.set_focus()", "broadcast(navigate-to-page)"}));
        ASSERT_EQ(shell.broadcasts.size(), 1u);
        EXPECT_EQ(shell.broadcasts[0].event, "navigate-to-page");
        EXPECT_EQ(shell.broadcasts[0].payload, nlohmann::ordered_json(c.expected));
        EXPECT_TRUE(settings.visible);
    }
    EXPECT_TRUE(shell.created.empty());
}

TEST_F(SecondaryWindowsTest, FailingStepsDoNotStopTheRest) {
    FakeWindow& settings = shell.add_window("settings");
    settings.visible = false;
    settings.failures = {{"set_icon", "no icon"}, {"unminimize", "no"}, {"set_focus", "no"}};
    shell.failures["broadcast"] = "nobody listening";

    show_settings_window(context, "widget");

    EXPECT_TRUE(settings.visible);
    EXPECT_EQ(shell.log.back(), "broadcast(navigate-to-page)");
}

TEST_F(SecondaryWindowsTest, MissingSettingsIsCreatedOnThePaneWithoutEvent) {
    struct Case {
        std::optional<std::string> page;
        std::string expected_page;
    };
    // clang-format off
    const Case cases[] = {
        {"privacy", "settings.html?tab=privacy"},
        {std::nullopt, "settings.html?tab=system"},
        // Not escaped: the characters can only change the query or fragment.
        {"a#b&c=d/../x", "settings.html?tab=a#b&c=d/../x"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_page);
        shell.destroy_window("settings");
        shell.created.clear();
        shell.log.clear();

        show_settings_window(context, c.page);

        ASSERT_EQ(shell.created.size(), 1u);
        const WindowDefinition& made = shell.created[0];
        EXPECT_EQ(made.label, "settings");
        EXPECT_EQ(made.page, c.expected_page);
        EXPECT_EQ(made.title, "Kelvora - Settings & Information");
        EXPECT_EQ(made.width, 880);
        EXPECT_EQ(made.height, 640);
        EXPECT_EQ(made.min_size, (Size{680, 500}));
        EXPECT_TRUE(made.visible);
        EXPECT_TRUE(made.centered);
        EXPECT_TRUE(made.resizable);
        EXPECT_TRUE(made.decorations);
        EXPECT_FALSE(made.always_on_top);
        EXPECT_FALSE(made.skip_taskbar);
        EXPECT_TRUE(shell.broadcasts.empty());
        EXPECT_TRUE(shell.window("settings")->icon_set);
    }
}

TEST_F(SecondaryWindowsTest, MissingCalendarIsCreatedVisibleAndCentred) {
    show_calendar_window(context);

    ASSERT_EQ(shell.created.size(), 1u);
    const WindowDefinition& made = shell.created[0];
    EXPECT_EQ(made.label, "calendar");
    EXPECT_EQ(made.page, "calendar.html");
    EXPECT_EQ(made.title, "Kelvora - Calendar");
    EXPECT_EQ(made.width, 680);
    EXPECT_EQ(made.height, 740);
    EXPECT_EQ(made.min_size, (Size{560, 620}));
    EXPECT_TRUE(made.visible);
    EXPECT_TRUE(made.centered);
    EXPECT_TRUE(shell.window("calendar")->icon_set);
}

TEST_F(SecondaryWindowsTest, FailedCreationDoesNothingMore) {
    shell.failures["create_window"] = "out of memory";
    show_calendar_window(context);
    show_settings_window(context, "about");
    EXPECT_EQ(shell.log,
              (std::vector<std::string>{"create_window(calendar)", "create_window(settings)"}));
}

}  // namespace
}  // namespace kelvora
