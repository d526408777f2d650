// The command dispatch: names, argument rules and what each command reaches,
// against the in-memory shell and a temporary application data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/secondary_windows.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "fake_shell.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::FakeWindow;
using testing::read_text;
using testing::TempFolder;

class CommandsTest : public ::testing::Test {
protected:
    CommandsTest() {
        widget.monitor = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
        shell.primary = widget.monitor;
    }

    Result<nlohmann::ordered_json> run(const std::string& name, const std::string& args = "") {
        return run_command(context, name, args, &widget);
    }

    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart{&shell.log};
    AppContext context{shell, autostart,
                       [this]() -> Result<std::filesystem::path> { return folder.path(); }};
    FakeWindow& widget = shell.add_window("main");
};

std::string settings_args(const std::string& record) { return "{\"settings\": " + record + "}"; }

struct Rejection {
    const char* name;
    const char* command;
    std::string args;
    std::string text;     // the whole rejection text
    bool prefix = false;  // `text` is only its beginning
};

void PrintTo(const Rejection& r, std::ostream* os) { *os << r.name; }

class ArgumentRules : public CommandsTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(ArgumentRules, RejectBeforeAnythingHappens) {
    const Rejection& r = GetParam();
    auto answer = run(r.command, r.args);
    ASSERT_FALSE(answer.ok()) << answer.value().dump();
    if (r.prefix)
        EXPECT_EQ(answer.error().substr(0, r.text.size()), r.text);
    else
        EXPECT_EQ(answer.error(), r.text);
    EXPECT_TRUE(shell.log.empty()) << shell.log.front();
    EXPECT_EQ(widget.logical_size, (Size{254, 70}));
    EXPECT_FALSE(shell.exit_code.has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / settings_file_name));
    // A size call that a later one replaces is answered by this check alone.
    if (std::string(r.command) == "set_widget_size") {
        auto checked = check_command_args("set_widget_size", r.args);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), answer.error());
    }
}

const std::string whole = "expected a whole number from 0 to 4294967295, got ";
const std::string export_args = "invalid args ";
const std::string width_args = "invalid args `width` for command `set_widget_size`: " + whole;

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentRules,
    ::testing::Values(
        Rejection{"misspelt_name", "set_widgetsize", "{}", "unknown command `set_widgetsize`"},
        Rejection{"name_case", "Exit_App", "", "unknown command `Exit_App`"},
        Rejection{"name_with_space", "exit_app ", "", "unknown command `exit_app `"},
        Rejection{"empty_name", "", "", "unknown command ``"},
        Rejection{"missing_width", "set_widget_size", "{\"height\": 70}",
                  "command `set_widget_size` missing required key `width`"},
        Rejection{"missing_height", "set_widget_size", "{\"width\": 300}",
                  "command `set_widget_size` missing required key `height`"},
        Rejection{"null_args_missing_width", "set_widget_size", "null",
                  "command `set_widget_size` missing required key `width`"},
        Rejection{"width_fraction", "set_widget_size", "{\"width\": 254.5, \"height\": 70}",
                  width_args + "254.5"},
        Rejection{"width_254_0", "set_widget_size", "{\"width\": 254.0, \"height\": 70}",
                  width_args + "254.0"},
        Rejection{"width_exponent", "set_widget_size", "{\"width\": 1e2, \"height\": 70}",
                  width_args + "1e2"},
        Rejection{"width_negative", "set_widget_size", "{\"width\": -1, \"height\": 70}",
                  width_args + "-1"},
        Rejection{"width_minus_zero", "set_widget_size", "{\"width\": -0, \"height\": 70}",
                  width_args + "-0"},
        Rejection{"width_33_bits", "set_widget_size", "{\"width\": 4294967296, \"height\": 70}",
                  width_args + "4294967296"},
        Rejection{"width_string", "set_widget_size", "{\"width\": \"254\", \"height\": 70}",
                  width_args + "the string \"254\""},
        Rejection{"width_null", "set_widget_size", "{\"width\": null, \"height\": 70}",
                  width_args + "null"},
        Rejection{"width_taken_before_height", "set_widget_size",
                  "{\"height\": -5, \"width\": 1.5}", width_args + "1.5"},
        Rejection{"height_after_good_width", "set_widget_size", "{\"width\": 300, \"height\": 5e1}",
                  "invalid args `height` for command `set_widget_size`: " + whole + "5e1"},
        Rejection{"width_twice", "set_widget_size",
                  "{\"width\": 300, \"height\": 70, \"width\": 301}",
                  "invalid args `width` for command `set_widget_size`: given more than once"},
        Rejection{"on_top_number", "set_widget_always_on_top", "{\"alwaysOnTop\": 1}",
                  "invalid args `alwaysOnTop` for command `set_widget_always_on_top`: "
                  "expected true or false, got 1"},
        Rejection{"on_top_wrong_case", "set_widget_always_on_top", "{\"alwaysontop\": true}",
                  "command `set_widget_always_on_top` missing required key `alwaysOnTop`"},
        Rejection{"enable_string", "set_autostart", "{\"enable\": \"true\"}",
                  "invalid args `enable` for command `set_autostart`: "
                  "expected true or false, got the string \"true\""},
        Rejection{"page_number", "show_settings_window", "{\"page\": 5}",
                  "invalid args `page` for command `show_settings_window`: "
                  "expected a string or null, got 5"},
        Rejection{"settings_missing", "save_app_settings", "{}",
                  "command `save_app_settings` missing required key `settings`"},
        Rejection{"settings_not_object", "save_app_settings", "{\"settings\": [1]}",
                  "invalid args `settings` for command `save_app_settings`: "
                  "expected a settings record object, got an array"},
        Rejection{"settings_null", "save_app_settings", "{\"settings\": null}",
                  "invalid args `settings` for command `save_app_settings`: "
                  "expected a settings record object, got null"},
        Rejection{
            "settings_duplicate_key", "save_app_settings",
            settings_args(serialize_settings(AppSettings{}).insert(1, "\"autoSnap\": false,")),
            "invalid args `settings` for command `save_app_settings`: key `autoSnap` given twice"},
        Rejection{
            "settings_missing_key", "save_app_settings", settings_args("{\"autostart\": false}"),
            "invalid args `settings` for command `save_app_settings`: missing key `alwaysOnTop`"},
        Rejection{"settings_width_254_0", "save_app_settings", settings_args([] {
                      std::string r = serialize_settings(AppSettings{});
                      return r.replace(r.find("254"), 3, "254.0");
                  }()),
                  "invalid args `settings` for command `save_app_settings`: `widgetWidth`: " +
                      whole + "254.0"},
        Rejection{"args_array", "exit_app", "[1]",
                  "invalid args for command `exit_app`: expected a JSON object, got an array"},
        Rejection{"args_number", "get_app_settings", "7",
                  "invalid args for command `get_app_settings`: expected a JSON object, got 7"},
        Rejection{"export_name_missing", "save_calendar_file", "{\"text\": \"x\"}",
                  "command `save_calendar_file` missing required key `name`"},
        Rejection{"export_name_is_a_path", "save_calendar_file",
                  "{\"name\": \"../../.config/autostart/x.ics\", \"text\": \"\"}",
                  export_args + "`name` for command `save_calendar_file`: the file name holds a "
                                "folder separator or a control character"},
        Rejection{"export_name_backslash", "save_calendar_file",
                  "{\"name\": \"a\\\\b.ics\", \"text\": \"\"}",
                  export_args + "`name` for command `save_calendar_file`: the file name holds a "
                                "folder separator or a control character"},
        Rejection{"export_name_hidden", "save_calendar_file",
                  "{\"name\": \".ics\", \"text\": \"\"}",
                  export_args +
                      "`name` for command `save_calendar_file`: the file name starts with a dot"},
        Rejection{
            "export_name_other_type", "save_calendar_file",
            "{\"name\": \"holidays.desktop\", \"text\": \"\"}",
            export_args +
                "`name` for command `save_calendar_file`: the file name does not end in .ics"},
        Rejection{
            "export_name_number", "save_calendar_file", "{\"name\": 5, \"text\": \"\"}",
            export_args + "`name` for command `save_calendar_file`: expected a string, got 5"},
        Rejection{"export_text_not_icalendar", "save_calendar_file",
                  "{\"name\": \"a.ics\", \"text\": \"[Desktop Entry]\\r\\n\"}",
                  export_args +
                      "`text` for command `save_calendar_file`: expected an iCalendar text "
                      "(BEGIN:VCALENDAR ... END:VCALENDAR)"},
        Rejection{"export_text_too_large", "save_calendar_file",
                  "{\"name\": \"a.ics\", \"text\": \"BEGIN:VCALENDAR\\r\\n" +
                      std::string(1024 * 1024, 'x') + "END:VCALENDAR\\r\\n\"}",
                  export_args + "`text` for command `save_calendar_file`: the text is larger than "
                                "1048576 bytes"},
        Rejection{"args_broken", "exit_app", "{\"a\": }",
                  "invalid args for command `exit_app`: parse error at line 1, column 7", true}),
    [](const ::testing::TestParamInfo<Rejection>& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, CommandsWithoutArgumentsTakeNoneNullOrAnyObject) {
    for (const std::string args :
         {"", "  ", "null", "{}", "{\"x\": [1, {\"y\": -0.5}], \"page\": 3}"}) {
        auto answer = run("get_app_settings", args);
        ASSERT_TRUE(answer.ok()) << args << ": " << answer.error();
        EXPECT_EQ(answer.value(), nlohmann::ordered_json(settings_to_json(load_settings(context))));
    }
}

TEST_F(CommandsTest, SizesTakeTheWholeUnsignedRangeAndIgnoreOtherKeys) {
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string args = "{\"extra\": " + deep + ", \"height\": 0, \"width\": 4294967295}";
    EXPECT_TRUE(check_command_args("set_widget_size", args).ok());
    auto answer = run("set_widget_size", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(widget.logical_size, (Size{450, 54}));  // limited by the command itself
}

TEST_F(CommandsTest, SettingsArgumentIsStoredAsGiven) {
    AppSettings settings;
    settings.widgetTheme = "flat";
    settings.widgetWidth = 200;
    settings.widgetSizePreset = "custom";
    std::string record = serialize_settings(settings);
    record.insert(1, "\"unknown\": {\"autostart\": 1, \"autostart\": [1e300, -0, 254.0]},");
    auto answer = run("save_app_settings", settings_args(record) + " ");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(load_settings(context), settings);
    EXPECT_EQ(shell.broadcasts_of("settings-changed").size(), 1u);
}

TEST_F(CommandsTest, SettingsPageDefaultsToSystem) {
    FakeWindow& settings = shell.add_window("settings");
    settings.visible = false;
    for (const std::string args : {"", "{}", "{\"page\": null}", "{\"page\": \"privacy\"}"}) {
        shell.broadcasts.clear();
        auto answer = run("show_settings_window", args);
        ASSERT_TRUE(answer.ok()) << answer.error();
        ASSERT_EQ(shell.broadcasts_of("navigate-to-page").size(), 1u) << args;
        EXPECT_EQ(shell.broadcasts[0].payload,
                  args.find("privacy") != std::string::npos ? "privacy" : "system");
        EXPECT_TRUE(settings.visible);
    }
}

TEST_F(CommandsTest, ContextMenuPopsUpOverTheSender) {
    auto answer = run("show_widget_context_menu", "{}");
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(shell.popups.size(), 1u);
    EXPECT_EQ(shell.popups[0].window_label, "main");
}

TEST_F(CommandsTest, AutostartCommandsReachTheLoginItem) {
    ASSERT_TRUE(run("set_autostart", "{\"enable\": true}").ok());
    EXPECT_TRUE(autostart.registered);
    EXPECT_EQ(run("is_autostart_enabled").value(), true);

    autostart.failures["is_registered"] = "Input/output error";
    auto answer = run("is_autostart_enabled");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Input/output error");
}

TEST_F(CommandsTest, WidgetCommandsReportAMissingWidget) {
    shell.destroy_window("main");
    for (const char* name : {"restore_widget_position", "reset_widget_position", "snap_widget"}) {
        auto answer = run_command(context, name, "", nullptr);
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_EQ(answer.error(), "Main widget window not found");
    }
}

TEST_F(CommandsTest, CalendarExportGoesOnlyWhereTheDialogSays) {
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
    const std::string args =
        "{\"name\": \"kelvora-2083.ics\", \"text\": " + nlohmann::json(text).dump() + "}";

    // Cancelled: nothing written, false.
    auto cancelled = run("save_calendar_file", args);
    ASSERT_TRUE(cancelled.ok()) << cancelled.error();
    EXPECT_EQ(cancelled.value(), false);
    EXPECT_EQ(shell.save_suggestions, std::vector<std::string>{"kelvora-2083.ics"});
    EXPECT_EQ(shell.save_titles, std::vector<std::string>{"Export holidays and festivals"});
    EXPECT_EQ(shell.log.back(), "ask_save_path(main)");
    ++shell.presses;  // the person clicks Export again

    // Saved where the dialog pointed, whatever name the page suggested.
    shell.save_answer = (folder / "chosen.ics").string();
    auto saved = run("save_calendar_file", args);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), true);
    EXPECT_EQ(read_text(folder / "chosen.ics"), text);
    EXPECT_FALSE(std::filesystem::exists(folder / "kelvora-2083.ics"));

    // A failed write is reported, not passed off as saved.
    shell.save_answer = (folder / "missing-folder" / "x.ics").string();
    auto failed = run("save_calendar_file", args);
    EXPECT_FALSE(failed.ok());
}

TEST_F(CommandsTest, ExportNamesThatTurnTheWritingDirectionAreRefused) {
    const std::string text = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    shell.save_answer = (folder / "chosen.ics").string();
    for (char32_t mark : {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069,
                          0x200E, 0x200F, 0x061C}) {
        // "holidays<mark>sci.exe" ends in ".ics" but may show as "holidaysexe.ics".
        std::string utf8;
        if (mark < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (mark >> 6)), static_cast<char>(0x80 | (mark & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | (mark >> 12)),
                    static_cast<char>(0x80 | ((mark >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (mark & 0x3F))};
        }
        const std::string name = "holidays" + utf8 + "sci.exe.ics";
        auto answer =
            run("save_calendar_file", nlohmann::json{{"name", name}, {"text", text}}.dump());
        ASSERT_FALSE(answer.ok()) << std::hex << static_cast<unsigned>(mark);
        EXPECT_EQ(answer.error(), export_args +
                                      "`name` for command `save_calendar_file`: the file name "
                                      "holds a character that changes the writing direction");
    }
    EXPECT_TRUE(shell.log.empty());
    // Other letters beyond ASCII are names like any other.
    auto saved =
        run("save_calendar_file", nlohmann::json{{"name", "बिदा-२०८३.ics"}, {"text", text}}.dump());
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), true);
}

// The save dialog takes the keyboard and the pointer: a page that asks again
// while it is open, or straight after the person cancelled it, gets no dialog.
TEST_F(CommandsTest, OneSaveDialogAtATimeAndNoneRightAfterACancel) {
    const std::string args =
        R"({"name": "kelvora-2083.ics", "text": "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"})";
    auto clock = PromptGate::Clock::time_point{} + std::chrono::hours(1);
    context.now = [&clock] { return clock; };
    shell.hold_save_dialog = true;
    std::vector<Result<nlohmann::ordered_json>> answers;
    const auto ask = [&] {
        start_command(context, "save_calendar_file", args, &widget,
                      [&](Result<nlohmann::ordered_json> answer) { answers.push_back(answer); });
    };
    const auto dialogs = [&] { return shell.save_suggestions.size(); };

    ask();
    ASSERT_EQ(dialogs(), 1u);
    EXPECT_TRUE(answers.empty());  // waits for the person
    ask();                         // while the dialog is open
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error(), "refused: a save dialog is already open");
    // Everything else is answered meanwhile.
    EXPECT_TRUE(run("get_app_settings").ok());

    shell.open_save_dialog(std::optional<std::string>{});  // Escape
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].value(), false);

    struct Step {
        const char* what;
        std::function<void()> then;
        bool opens;
    };
    const Step steps[] = {
        {"straight after the cancel", [] {}, false},
        {"a second later", [&] { clock += std::chrono::seconds(1); }, false},
        {"after a press of the person's", [&] { ++shell.presses; }, true},
        {"after a cancel, two seconds later", [&] { clock += std::chrono::seconds(2); }, true},
    };
    for (const Step& step : steps) {
        const auto before = dialogs();
        step.then();
        ask();
        if (step.opens) {
            ASSERT_EQ(dialogs(), before + 1) << step.what;
            shell.open_save_dialog(std::optional<std::string>{});
            EXPECT_EQ(answers.back().value(), false) << step.what;
        } else {
            EXPECT_EQ(dialogs(), before) << step.what;
            EXPECT_EQ(answers.back().error(),
                      "refused: the save dialog was cancelled a moment ago; export again with a "
                      "click or a key press")
                << step.what;
        }
    }
    // A saved file starts no quiet spell: the next export may follow at once.
    ++shell.presses;
    ask();
    shell.open_save_dialog(std::optional<std::string>{(folder / "a.ics").string()});
    EXPECT_EQ(answers.back().value(), true);
    const auto before = dialogs();
    ask();
    EXPECT_EQ(dialogs(), before + 1);
}

TEST_F(CommandsTest, WritingCommandsAreMarkedForTheShellToPace) {
    for (const char* name : {"save_app_settings", "set_widget_size", "set_widget_always_on_top",
                             "set_autostart", "restore_widget_position", "reset_widget_position",
                             "snap_widget", "remember_widget_position"})
        EXPECT_TRUE(command_writes(name)) << name;
    for (const char* name : {"get_app_settings", "take_settings_notice", "is_autostart_enabled",
                             "show_widget_context_menu", "show_calendar_window",
                             "show_settings_window", "save_calendar_file", "exit_app", "nope"})
        EXPECT_FALSE(command_writes(name)) << name;
    // Their arguments are read as the command would, without running it.
    EXPECT_TRUE(
        check_command_args("save_app_settings", settings_args(serialize_settings(AppSettings{})))
            .ok());
    EXPECT_EQ(check_command_args("save_app_settings", "{}").error(),
              "command `save_app_settings` missing required key `settings`");
    EXPECT_EQ(check_command_args("set_autostart", R"({"enable": 1})").error(),
              "invalid args `enable` for command `set_autostart`: expected true or false, got 1");
    EXPECT_TRUE(shell.log.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / settings_file_name));
}

TEST_F(CommandsTest, ExitAppRequestsExitZero) {
    auto answer = run("exit_app", "{\"code\": 3}");
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(shell.exit_code, 0);
}

TEST_F(CommandsTest, CloseRequestsOfOtherWindowsAreLeftAlone) {
    FakeWindow& other = shell.add_window("devtools");
    EXPECT_TRUE(handle_close_request(context, other));
    EXPECT_TRUE(other.visible);
}

}  // namespace
}  // namespace kelvora
