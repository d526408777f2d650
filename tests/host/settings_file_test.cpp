// The preferences file across versions, what a command reads and writes, and
// what the person is told when a step fails: real files in a temporary
// folder, the in-memory shell and a fake login item.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/placement.h"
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

// The fifteen fields as an earlier version wrote them: no "version" key.
const std::string version_1_file =
    "{\n"
    "  \"autostart\": false,\n"
    "  \"alwaysOnTop\": false,\n"
    "  \"autoSnap\": true,\n"
    "  \"closeToTray\": false,\n"
    "  \"widgetSizePreset\": \"custom\",\n"
    "  \"widgetWidth\": 320,\n"
    "  \"widgetHeight\": 90,\n"
    "  \"widgetTheme\": \"dark\",\n"
    "  \"showResizeGrip\": true,\n"
    "  \"showTithiPill\": false,\n"
    "  \"showEnglishDate\": true,\n"
    "  \"showWeekday\": true,\n"
    "  \"highlightHolidays\": true,\n"
    "  \"showGridTithi\": false,\n"
    "  \"showHighlightsRibbon\": true\n"
    "}";

AppSettings version_1_choices() {
    AppSettings s;
    s.alwaysOnTop = false;
    s.closeToTray = false;
    s.widgetSizePreset = "custom";
    s.widgetWidth = 320;
    s.widgetHeight = 90;
    s.widgetTheme = "dark";
    s.showTithiPill = false;
    s.showGridTithi = false;
    return s;
}

// The keys version 3 added, with choices other than their defaults.
const std::string version_3_keys =
    ",\n  \"language\": \"en\",\n  \"colorScheme\": \"dark\",\n  \"textScale\": 1.3,"
    "\n  \"trayShowsDate\": false,\n  \"todayIn\": \"nepal\","
    "\n  \"remindHolidayEve\": true,\n  \"holidayEveTime\": \"07:30\"";

AppSettings version_3_choices() {
    AppSettings s = version_1_choices();
    s.language = "en";
    s.colorScheme = "dark";
    s.textScale = 1.3;
    s.trayShowsDate = false;
    s.todayIn = "nepal";
    s.remindHolidayEve = true;
    s.holidayEveTime = "07:30";
    return s;
}

// The file with `keys` added after its last field.
std::string with_keys(const std::string& file, const std::string& keys) {
    return file.substr(0, file.size() - 2) + keys + "\n}";
}

std::string with_version(const std::string& file, const std::string& version) {
    return "{\n  \"version\": " + version + "," + file.substr(1);
}

// Keys of a newer version, spelt the way that version might spell them.
const std::string newer_keys =
    ",\n  \"widgetOpacity\": 0.80,\n  \"reminders\": [\n    {\"at\": \"06:00\", \"on\": true}\n  ],"
    "\n  \"font\" : {\"name\": \"Noto\\u0020Sans\", \"size\": 1e1}";

// A newer version writes the keys of the versions before it, then its own.
std::string newer_file() {
    return with_keys(with_version(version_1_file, "7"), version_3_keys + newer_keys);
}

class SettingsFileTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder / settings_file_name; }
    std::filesystem::path rejected() const { return folder / rejected_settings_file_name; }
    std::string file_text() const { return testing::read_text(file()); }
    void write_file(const std::string& text) { testing::write_text(file(), text); }

    // The page's side: get_app_settings, one change, save_app_settings.
    Result<nlohmann::ordered_json> page_saves(const std::function<void(nlohmann::json&)>& change) {
        auto loaded = run_command(context, "get_app_settings", "", nullptr);
        if (!loaded) return loaded;
        nlohmann::json record = loaded.value();
        change(record);
        return run_command(context, "save_app_settings",
                           nlohmann::json{{"settings", record}}.dump(), nullptr);
    }

    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart{&shell.log};
    std::optional<std::string> folder_failure;
    int folder_resolutions = 0;
    AppContext context{shell, autostart, [this]() -> Result<std::filesystem::path> {
                           ++folder_resolutions;
                           if (folder_failure) return fail(*folder_failure);
                           return folder.path();
                       }};
    FakeWindow& widget = shell.add_window("main");
};

// ------------------------------------------------------------ versions

TEST_F(SettingsFileTest, EveryVersionIsReadSavedAndReadAgain) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<AppSettings> read;  // nullopt: broken, read as the defaults
        uint32_t written_version;
        std::string kept_keys;  // the newer version's keys, byte for byte
    };
    const std::string current = serialize_settings(version_3_choices());
    const std::string version_2_file = with_version(version_1_file, "2");
    // clang-format off
    const std::vector<Case> cases = {
        {"version 1, the fifteen fields", version_1_file, version_1_choices(), 3, ""},
        {"version 1 named", with_version(version_1_file, "1"), version_1_choices(), 3, ""},
        {"version 2, before language and look", version_2_file, version_1_choices(), 3, ""},
        {"version 2 with a key of version 3 already", with_keys(version_2_file, ",\n  \"language\": \"en\""),
         [] { AppSettings s = version_1_choices(); s.language = "en"; return s; }(), 3, ""},
        {"the current version", current, version_3_choices(), 3, ""},
        {"the current version, scale written whole", with_keys(with_version(version_1_file, "3"),
             ",\n  \"language\": \"xx\",\n  \"colorScheme\": \"sepia\",\n  \"textScale\": 1,"
             "\n  \"trayShowsDate\": true,\n  \"todayIn\": \"mars\","
             "\n  \"remindHolidayEve\": false,\n  \"holidayEveTime\": \"18:00\""),
         [] { AppSettings s = version_1_choices(); s.language = "xx"; s.colorScheme = "sepia";
              s.todayIn = "mars"; return s; }(), 3, ""},
        {"a newer version with keys of its own", newer_file(), version_3_choices(), 7,
         // As written, but for the blank before one colon.
         ",\n  \"widgetOpacity\": 0.80,\n  \"reminders\": [\n    {\"at\": \"06:00\", \"on\": true}\n  ],"
         "\n  \"font\": {\"name\": \"Noto\\u0020Sans\", \"size\": 1e1}"},
        {"broken: a field missing",
         current.substr(0, current.rfind(",\n  \"showHighlightsRibbon\"")) + "\n}", std::nullopt, 3, ""},
        {"broken: version 3 without its keys", with_version(version_1_file, "3"), std::nullopt, 3, ""},
        {"broken: text scale too large",
         with_keys(version_2_file, ",\n  \"textScale\": 9"), std::nullopt, 3, ""},
        {"broken: text scale as a string",
         with_keys(version_2_file, ",\n  \"textScale\": \"1.15\""), std::nullopt, 3, ""},
        {"broken: tray date as a string",
         with_keys(version_2_file, ",\n  \"trayShowsDate\": \"yes\""), std::nullopt, 3, ""},
        {"broken: version 0", with_version(version_1_file, "0"), std::nullopt, 3, ""},
        {"broken: version 2.0", with_version(version_1_file, "2.0"), std::nullopt, 3, ""},
        {"broken: version as a string", with_version(version_1_file, "\"2\""), std::nullopt, 3, ""},
        {"broken: version twice",
         with_version(with_version(version_1_file, "2"), "2"), std::nullopt, 3, ""},
        {"broken: truncated", newer_file().substr(0, 200), std::nullopt, 3, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(rejected());
        write_file(c.text);

        // Read.
        EXPECT_EQ(load_settings(context), c.read.value_or(AppSettings{}));

        // Saved by the settings page with one switch changed.
        auto saved = page_saves([](nlohmann::json& r) { r["showWeekday"] = false; });
        ASSERT_TRUE(saved.ok()) << saved.error();
        AppSettings expected = c.read.value_or(AppSettings{});
        expected.showWeekday = false;

        // Read again: every choice kept, the version, the newer keys unchanged.
        auto reread = parse_settings_record(file_text());
        ASSERT_TRUE(reread.ok()) << reread.error();
        EXPECT_EQ(reread->settings, expected);
        EXPECT_EQ(reread->version, c.written_version);
        std::string kept;
        for (const auto& [key, value] : reread->unknown_keys) kept += ",\n  " + key + ": " + value;
        EXPECT_EQ(kept, c.kept_keys);
        // Only a broken file is kept aside, whole.
        EXPECT_EQ(std::filesystem::exists(rejected()), !c.read.has_value());
        if (!c.read) EXPECT_EQ(testing::read_text(rejected()), c.text);

        // And the writers of the widget keep the newer keys too.
        ASSERT_TRUE(set_widget_size(context, 216, 56));
        ASSERT_TRUE(set_widget_always_on_top(context, true));
        auto last = parse_settings_record(file_text());
        ASSERT_TRUE(last.ok()) << last.error();
        EXPECT_EQ(last->unknown_keys, reread->unknown_keys);
        EXPECT_EQ(last->version, c.written_version);
        EXPECT_EQ(last->settings.showWeekday, false);
    }
}

TEST(SettingsRecordFile, KeysOfANewerVersionAreWrittenBackAsTheyWere) {
    auto record = parse_settings_record(newer_file());
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->version, 7u);
    ASSERT_EQ(record->unknown_keys.size(), 3u);
    EXPECT_EQ(record->unknown_keys[0].first, "\"widgetOpacity\"");
    EXPECT_EQ(record->unknown_keys[0].second, "0.80");
    EXPECT_EQ(record->unknown_keys[1].second, "[\n    {\"at\": \"06:00\", \"on\": true}\n  ]");
    EXPECT_EQ(record->unknown_keys[2].second, "{\"name\": \"Noto\\u0020Sans\", \"size\": 1e1}");
    // Written and read again, nothing changes.
    auto again = parse_settings_record(serialize_settings(record.value()));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), record.value());
}

// ------------------------------------------------------------ one read

TEST_F(SettingsFileTest, ACommandResolvesTheFolderAndAsksForTheLoginItemOnce) {
    widget.monitor = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
    shell.primary = widget.monitor;
    write_file(newer_file());
    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const std::vector<Case> cases = {
        {"set_widget_size", [&] { return set_widget_size(context, 300, 86).ok(); }},
        {"set_widget_always_on_top", [&] { return set_widget_always_on_top(context, false).ok(); }},
        {"restore_widget_position", [&] { return restore_widget_position(context).ok(); }},
        {"save_app_settings",
         [&] { return page_saves([](nlohmann::json& r) { r["autoSnap"] = false; }).ok(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder_resolutions = 0;
        shell.log.clear();
        ASSERT_TRUE(c.run());
        const auto count = [&](const std::string& entry) {
            return std::count(shell.log.begin(), shell.log.end(), entry);
        };
        // save_app_settings also reads once: get_app_settings is the page's own call.
        EXPECT_EQ(folder_resolutions, std::string(c.name) == "save_app_settings" ? 2 : 1);
        EXPECT_EQ(count("autostart.is_registered()"),
                  std::string(c.name) == "save_app_settings" ? 2 : 1);
    }
    // set_widget_size sets the size once and does not set always-on-top again.
    shell.log.clear();
    ASSERT_TRUE(set_widget_size(context, 216, 56));
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "main.set_size(216x56)"), 1);
    EXPECT_EQ(
        std::count_if(shell.log.begin(), shell.log.end(),
                      [](const std::string& e) { return e.starts_with("main.set_always_on_top"); }),
        0);
}

// Run by tests/host/file_access.sh under strace: one set_widget_size between
// two marker opens, so the script counts the opens of the settings file that
// the command alone makes.
TEST_F(SettingsFileTest, StraceOneSetWidgetSize) {
    widget.monitor = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
    shell.primary = widget.monitor;
    write_file(newer_file());
    // Off the monitor: the place is corrected, so both files are written.
    testing::write_text(folder / position_file_name, "5000,5000");
    const auto mark = [](const char* name) {
        const int fd = ::open(name, O_RDONLY);  // fails; strace records the path
        if (fd >= 0) ::close(fd);
    };
    mark("/kelvora-strace-begin");
    const Status resized = set_widget_size(context, 300, 86);
    mark("/kelvora-strace-end");
    ASSERT_TRUE(resized.ok()) << resized.error();
}

// ------------------------------------------------------------ failures

TEST_F(SettingsFileTest, TheLoginItemTheFileAndTheBroadcastAgreeAfterEveryFailure) {
    struct Case {
        const char* name;
        bool registered_before;
        bool wanted;
        std::function<void()> fault;
        const char* failure_begins;  // nullptr: the save succeeds
    };
    const std::vector<Case> cases = {
        {"autostart folder unusable, switched on", false, true,
         [&] { autostart.failures["register_item"] = "Permission denied"; }, login_item_failure},
        {"autostart folder unusable, switched off", true, false,
         [&] { autostart.failures["unregister_item"] = "Permission denied"; }, login_item_failure},
        {"settings folder unusable, switched off", true, false,
         [&] { folder_failure = "Read-only file system"; }, preferences_file_failure},
        {"settings folder unusable, switched on", false, true,
         [&] { folder_failure = "Read-only file system"; }, preferences_file_failure},
        {"nothing in the way", false, true, [] {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder_failure.reset();
        autostart.failures.clear();
        autostart.registered = c.registered_before;
        AppSettings stored;
        stored.autostart = c.registered_before;
        ASSERT_TRUE(write_settings(context, stored));
        const std::string before = file_text();
        shell.broadcasts.clear();
        c.fault();

        auto saved = page_saves([&](nlohmann::json& r) { r["autostart"] = c.wanted; });
        folder_failure.reset();
        if (c.failure_begins) {
            ASSERT_FALSE(saved.ok());
            EXPECT_TRUE(saved.error().starts_with(c.failure_begins)) << saved.error();
            EXPECT_GT(saved.error().size(), std::string(c.failure_begins).size());
            EXPECT_EQ(autostart.registered, c.registered_before);
            EXPECT_EQ(file_text(), before);
            EXPECT_TRUE(shell.broadcasts_of("settings-changed").empty());
        } else {
            ASSERT_TRUE(saved.ok()) << saved.error();
            EXPECT_EQ(autostart.registered, c.wanted);
            ASSERT_EQ(shell.broadcasts_of("settings-changed").size(), 1u);
            EXPECT_EQ(shell.broadcasts_of("settings-changed")[0].payload["autostart"], c.wanted);
        }
        // What the pages read next is the login item as it is.
        EXPECT_EQ(load_settings(context).autostart, autostart.registered);
        EXPECT_EQ(parse_settings(file_text())->autostart, autostart.registered);
    }
}

TEST_F(SettingsFileTest, NothingIsAppliedThatCouldNotBeStored) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    widget.monitor = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
    ASSERT_TRUE(write_settings(context, AppSettings{}));
    widget.always_on_top = true;
    widget.logical_size = Size{254, 70};
    std::filesystem::permissions(
        folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string before = file_text();

    struct Case {
        const char* name;
        std::function<Status()> run;
    };
    AppSettings changed;
    changed.alwaysOnTop = false;
    changed.widgetWidth = 300;
    changed.widgetHeight = 86;
    changed.widgetSizePreset = "expanded";
    const std::vector<Case> cases = {
        {"Keep Widget on Top off", [&] { return set_widget_always_on_top(context, false); }},
        {"a size step", [&] { return set_widget_size(context, 300, 86); }},
        {"a saved record", [&] { return save_app_settings(context, changed); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.run();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), std::string(preferences_file_failure) + "Permission denied");
        EXPECT_TRUE(widget.always_on_top);
        EXPECT_EQ(widget.logical_size, (Size{254, 70}));
        EXPECT_EQ(file_text(), before);
        EXPECT_TRUE(shell.broadcasts.empty());
    }
}

TEST_F(SettingsFileTest, RecordsOutsideWhatTheProgramCanShowAreRefused) {
    AppSettings stored;
    stored.widgetTheme = "ocean";  // a newer version's theme
    ASSERT_TRUE(write_settings(context, stored));
    const std::string before = file_text();
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        const char* failure;  // nullptr: stored
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"0 by 0", [](AppSettings& s) { s.widgetWidth = 0; s.widgetHeight = 0; s.widgetSizePreset = "custom"; },
         "the widget size must be from 200 to 450 by 54 to 140, not 0 by 0"},
        {"4294967295 squared", [](AppSettings& s) {
             s.widgetWidth = 4294967295u; s.widgetHeight = 4294967295u; s.widgetSizePreset = "custom"; },
         "not 4294967295 by 4294967295"},
        {"one past the width", [](AppSettings& s) { s.widgetWidth = 451; s.widgetSizePreset = "custom"; },
         "not 451 by 70"},
        {"a 15 MB theme name", [](AppSettings& s) { s.widgetTheme.assign(15 << 20, 't'); },
         "`widgetTheme` must be \"glass\", \"dark\" or \"flat\", not the string \"tttt"},
        {"an unknown size choice", [](AppSettings& s) { s.widgetSizePreset = "huge"; },
         "`widgetSizePreset` must be"},
        {"a size choice of another size", [](AppSettings& s) { s.widgetSizePreset = "compact"; },
         "the size choice \"compact\" is 216 by 56, not 254 by 70"},
        {"the smallest custom size", [](AppSettings& s) {
             s.widgetWidth = 200; s.widgetHeight = 54; s.widgetSizePreset = "custom"; }, nullptr},
        {"a known theme", [](AppSettings& s) { s.widgetTheme = "flat"; }, nullptr},
        {"the newer theme, unchanged", [](AppSettings& s) { s.showWeekday = false; }, nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(before);
        shell.broadcasts.clear();
        AppSettings record = stored;
        c.change(record);
        auto saved =
            run_command(context, "save_app_settings",
                        nlohmann::json{{"settings", settings_to_json(record)}}.dump(), nullptr);
        if (c.failure) {
            ASSERT_FALSE(saved.ok());
            EXPECT_NE(saved.error().find(c.failure), std::string::npos)
                << saved.error().substr(0, 300);
            EXPECT_LT(saved.error().size(), 400u);
            EXPECT_EQ(file_text(), before);
            EXPECT_TRUE(shell.broadcasts.empty());
        } else {
            ASSERT_TRUE(saved.ok()) << saved.error();
            EXPECT_EQ(load_settings(context), record);
        }
    }
}

TEST_F(SettingsFileTest, AnUnreadableFileIsToldOnceWithWhereItIsKept) {
    const std::string good = serialize_settings(version_1_choices());
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"corrupt", [&] { write_file("{\"autostart\": tru"); }, "parse error"},
        {"truncated", [&] { write_file(good.substr(0, good.size() / 2)); }, "parse error"},
        {"oversized", [&] { write_file(good + std::string(max_settings_file_bytes, ' ')); },
         "larger than 16 MiB"},
        {"mode 000", [&] { write_file(good); ::chmod(file().c_str(), 0); }, "Permission denied"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "mode 000" && geteuid() == 0) continue;  // root reads it
        std::filesystem::remove(file());
        std::filesystem::remove(rejected());
        shell.broadcasts.clear();
        c.make();

        auto answer = run_command(context, "get_app_settings", "", nullptr);
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer.value(), nlohmann::ordered_json(settings_to_json(AppSettings{})));
        (void)run_command(context, "get_app_settings", "", nullptr);
        EXPECT_EQ(load_settings(context), AppSettings{});

        // Said once: one event and one answer, whatever reads it again.
        EXPECT_EQ(shell.broadcasts_of("settings-notice").size(), 1u);
        auto notice = run_command(context, "take_settings_notice", "", nullptr);
        ASSERT_TRUE(notice.ok());
        ASSERT_TRUE(notice->is_string());
        const std::string text = notice->get<std::string>();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(file().string()), std::string::npos) << text;
        EXPECT_NE(text.find(rejected_settings_file_name), std::string::npos) << text;
        EXPECT_EQ(run_command(context, "take_settings_notice", "", nullptr).value(), nullptr);

        // The next change keeps the file where the notice said.
        ASSERT_TRUE(set_widget_always_on_top(context, false));
        EXPECT_TRUE(std::filesystem::exists(rejected()));
        EXPECT_EQ(load_settings(context).alwaysOnTop, false);
        EXPECT_EQ(shell.broadcasts_of("settings-notice").size(), 1u);
    }
    // A missing file is no news.
    std::filesystem::remove(file());
    EXPECT_EQ(load_settings(context), AppSettings{});
    EXPECT_EQ(run_command(context, "take_settings_notice", "", nullptr).value(), nullptr);
}

}  // namespace
}  // namespace kelvora
