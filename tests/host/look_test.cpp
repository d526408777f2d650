// The look across windows: the tray's date as the widget reports it, the text
// size the calendar and settings windows get, and the desktop's light or dark.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/look.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "fake_shell.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::FakeWindow;
using testing::TempFolder;

class LookTest : public ::testing::Test {
protected:
    LookTest() { shell.tray = testing::TrayRecord{}; }

    Result<nlohmann::ordered_json> run(const std::string& name, const std::string& args,
                                       Window* sender) {
        return run_command(context, name, args, sender);
    }

    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart{&shell.log};
    AppContext context{shell, autostart,
                       [this]() -> Result<std::filesystem::path> { return folder.path(); }};
    FakeWindow& widget = shell.add_window("main");
    FakeWindow& calendar = shell.add_window("calendar");
    FakeWindow& settings = shell.add_window("settings");
};

TEST_F(LookTest, TheWidgetSetsTheTraysDayAndTooltip) {
    struct Case {
        const char* name;
        std::string args;
        Window* sender;
        std::optional<std::string> day;  // nullopt with `rejected`: unchanged
        const char* rejected;            // part of the rejection, or nullptr
    };
    const std::string tooltip = R"("tooltip": "बुधबार, १ पुष २०८३\nWednesday, Dec 16, 2026")";
    // clang-format off
    const std::vector<Case> cases = {
        {"Devanagari day", R"({"day": "१", )" + tooltip + "}", &widget, "१", nullptr},
        {"Latin day", R"({"day": "32", )" + tooltip + "}", &widget, "32", nullptr},
        {"two Devanagari digits", R"({"day": "२९", )" + tooltip + "}", &widget, "२९", nullptr},
        {"no day: the program's image", R"({"day": null, "tooltip": "Kelvora"})", &widget, std::nullopt, nullptr},
        {"day 0", R"({"day": "0", )" + tooltip + "}", &widget, std::nullopt, "from 1 to 32"},
        {"day 33", R"({"day": "33", )" + tooltip + "}", &widget, std::nullopt, "from 1 to 32"},
        {"leading zero", R"({"day": "07", )" + tooltip + "}", &widget, std::nullopt, "from 1 to 32"},
        {"three digits", R"({"day": "१११", )" + tooltip + "}", &widget, std::nullopt, "from 1 to 32"},
        {"not digits", R"({"day": "X", )" + tooltip + "}", &widget, std::nullopt, "in digits"},
        {"empty day", R"({"day": "", )" + tooltip + "}", &widget, std::nullopt, "from 1 to 32"},
        {"day as a number", R"({"day": 5, )" + tooltip + "}", &widget, std::nullopt, "expected a string"},
        {"no tooltip", R"({"day": "5"})", &widget, std::nullopt, "missing required key `tooltip`"},
        {"control character", R"({"day": "5", "tooltip": "a\tb"})", &widget, std::nullopt, "control character"},
        {"five lines", R"({"day": "5", "tooltip": "a\nb\nc\nd\ne"})", &widget, std::nullopt, "four lines"},
        {"a line too long", R"({"day": "5", "tooltip": ")" + std::string(513, 'x') + "\"}", &widget,
         std::nullopt, "longer than 512"},
        {"from the calendar", R"({"day": "5", )" + tooltip + "}", &calendar, std::nullopt, "only the widget"},
        {"from no window", R"({"day": "5", )" + tooltip + "}", nullptr, std::nullopt, "only the widget"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.tray_day = "before";
        shell.tray_tooltip = "before";
        auto answer = run("set_tray_status", c.args, c.sender);
        if (c.rejected) {
            ASSERT_FALSE(answer.ok());
            EXPECT_NE(answer.error().find(c.rejected), std::string::npos) << answer.error();
            EXPECT_EQ(shell.tray_day, "before");
            EXPECT_EQ(shell.tray_tooltip, "before");
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(shell.tray_day, c.day);
        EXPECT_EQ(shell.tray_tooltip,
                  c.day ? "बुधबार, १ पुष २०८३\nWednesday, Dec 16, 2026" : "Kelvora");
    }
}

TEST_F(LookTest, SavedTextSizeReachesTheCalendarAndSettingsWindowsOnly) {
    struct Case {
        double saved;
        double shown;  // the step the windows get
    };
    const std::vector<Case> cases = {{1.15, 1.15},
                                     {1.5, 1.5},
                                     {1.0, 1.0},
                                     {1.3, 1.3},
                                     // A newer version's steps show as the nearest of ours.
                                     {2.0, 1.5},
                                     {0.8, 1.0},
                                     {1.2, 1.15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        AppSettings record;
        record.textScale = c.saved;
        auto answer = run("save_app_settings",
                          nlohmann::json{{"settings", settings_to_json(record)}}.dump(), &settings);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_DOUBLE_EQ(calendar.text_scale, c.shown);
        EXPECT_DOUBLE_EQ(settings.text_scale, c.shown);
        EXPECT_DOUBLE_EQ(widget.text_scale, 1.0);
        // Kept as saved, so the version that offers it gets it back.
        EXPECT_DOUBLE_EQ(load_settings(context).textScale, c.saved);
    }
}

TEST_F(LookTest, TheDesktopsSchemeIsAnsweredAndBroadcast) {
    for (const std::string scheme : {"dark", "light", ""}) {
        SCOPED_TRACE(scheme);
        shell.desktop_scheme = scheme;
        auto answer = run("get_desktop_look", "", &calendar);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer.value(), (nlohmann::ordered_json{{"colorScheme", scheme}}));
        shell.broadcasts.clear();
        desktop_look_changed(context);
        ASSERT_EQ(shell.broadcasts.size(), 1u);
        EXPECT_EQ(shell.broadcasts[0].event, "desktop-look-changed");
        EXPECT_EQ(shell.broadcasts[0].payload["colorScheme"], scheme);
    }
}

}  // namespace
}  // namespace kelvora
