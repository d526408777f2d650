// The settings store against real files in a temporary folder, the in-memory
// shell and a fake login item.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/placement.h"
#include "app/settings.h"
#include "app/secondary_windows.h"
#include "app/settings_store.h"
#include "platform/atomic_file.h"
#include "fake_shell.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::FakeWindow;
using testing::TempFolder;

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaced(std::string text, const std::string& part, const std::string& by) {
    auto at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return text.replace(at, part.size(), by);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder / settings_file_name; }
    std::string file_text() const { return testing::read_text(file()); }
    void write_file(const std::string& text) { testing::write_text(file(), text); }

    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart{&shell.log};
    std::optional<std::string> folder_failure;
    AppContext context{shell, autostart, [this]() -> Result<std::filesystem::path> {
                           if (folder_failure) return fail(*folder_failure);
                           return folder.path();
                       }};
    FakeWindow& widget = shell.add_window("main");
};

TEST_F(SettingsStoreTest, NoFileGivesDefaultsWithTheLiveLoginItem) {
    autostart.registered = true;
    AppSettings expected;
    expected.autostart = true;
    EXPECT_EQ(load_settings(context), expected);
    EXPECT_FALSE(std::filesystem::exists(file()));

    auto answer = run_command(context, "get_app_settings", "", nullptr);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), nlohmann::ordered_json(settings_to_json(expected)));
}

TEST_F(SettingsStoreTest, UnresolvableFolderLoadsDefaultsAndFailsWrites) {
    folder_failure = "No such file or directory";
    EXPECT_EQ(load_settings(context), AppSettings{});
    auto saved = save_app_settings(context, AppSettings{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), std::string(preferences_file_failure) + "No such file or directory");
    EXPECT_TRUE(shell.broadcasts.empty());
}

TEST_F(SettingsStoreTest, BrokenFileReadsAsDefaultsAndStaysUntouched) {
    AppSettings stored;
    stored.widgetTheme = "dark";
    const std::string good = serialize_settings(stored);
    const std::vector<std::string> broken = {
        good.substr(0, good.rfind(",\n  \"showHighlightsRibbon\"")) + "\n}",  // a key missing
        replaced(good, "254", "254.0"),
        replaced(good, "\"alwaysOnTop\": true", "\"alwaysOnTop\": 1"),
        "\xEF\xBB\xBF" + good,
        good + "\n}",
        "gl\xFF\xFE not utf-8",
    };
    for (const auto& text : broken) {
        write_file(text);
        EXPECT_EQ(load_settings(context), AppSettings{}) << text;
        EXPECT_EQ(file_text(), text);
    }
    write_file(good);
    EXPECT_EQ(load_settings(context), stored);
}

TEST_F(SettingsStoreTest, StoredAutostartGivesWayToTheLoginItem) {
    AppSettings stored;
    stored.autostart = true;
    write_file(serialize_settings(stored));
    EXPECT_FALSE(load_settings(context).autostart);  // the item is gone

    autostart.failures["is_registered"] = "Input/output error";
    EXPECT_TRUE(load_settings(context).autostart);  // unanswered: the stored value stands
}

TEST_F(SettingsStoreTest, RejectedFileIsKeptBesideBeforeAWriteReplacesIt) {
    AppSettings chosen;
    chosen.widgetTheme = "dark";
    chosen.showWeekday = false;
    const std::string good = serialize_settings(chosen);
    // A record of another version, a hand edit, a file too large to read.
    const std::vector<std::string> rejected = {
        good.substr(0, good.rfind(",\n  \"showHighlightsRibbon\"")) + "\n}",
        replaced(good, "254", "254.0"),
        "gl\xFF\xFE not utf-8",
        good + std::string(max_settings_file_bytes, ' '),
    };
    // Each writer of the record: a save, a size step, the always-on-top switch.
    const std::vector<std::function<Status()>> writers = {
        [&] { return save_app_settings(context, AppSettings{}); },
        [&] { return set_widget_size(context, 300, 86); },
        [&] { return set_widget_always_on_top(context, false); },
    };
    widget.monitor = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
    for (const auto& writer : writers) {
        for (const auto& text : rejected) {
            write_file(text);
            EXPECT_EQ(load_settings(context), AppSettings{});
            ASSERT_TRUE(writer().ok());
            EXPECT_TRUE(parse_settings(file_text()).ok());
            // The latest rejected file, byte for byte.
            EXPECT_EQ(testing::read_text(folder / rejected_settings_file_name), text)
                << text.substr(0, 80);
        }
    }
    // A valid file is simply replaced; the kept copy stays as it was.
    const std::string kept = testing::read_text(folder / rejected_settings_file_name);
    write_file(good);
    ASSERT_TRUE(write_settings(context, AppSettings{}).ok());
    EXPECT_EQ(testing::read_text(folder / rejected_settings_file_name), kept);
}

TEST_F(SettingsStoreTest, OnlySmallRegularFilesAreRead) {
    // A FIFO would block the open, a device or folder is no record, and a
    // huge file would be read into memory: all read as broken, at once.
    struct Case {
        const char* name;
        std::function<void()> make;
        bool kept_beside;  // whether it may hold the user's choices
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, false},
        {"device", [&] { std::filesystem::create_symlink("/dev/zero", file()); }, false},
        {"sparse 512 MiB", [&] {
             write_file(serialize_settings(AppSettings{}));
             std::filesystem::resize_file(file(), 512ull << 20);
         }, true},
    };
    // clang-format on
    widget.monitor = Monitor{Rect{0, 0, 1920, 1040}, 1.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / rejected_settings_file_name);
        std::filesystem::remove(file());
        c.make();
        AppSettings expected;
        EXPECT_EQ(load_settings(context), expected);
        EXPECT_TRUE(restore_widget_position(context).ok());
        // The next write replaces whatever it was with a record.
        ASSERT_TRUE(set_widget_size(context, 216, 56).ok());
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
        EXPECT_EQ(load_settings(context).widgetWidth, 216u);
        EXPECT_EQ(std::filesystem::exists(folder / rejected_settings_file_name), c.kept_beside);
        std::filesystem::remove(file());
    }

    // The position file alike: the widget goes home and the place is written anew.
    const auto position = folder / position_file_name;
    std::filesystem::remove(position);
    ASSERT_EQ(::mkfifo(position.c_str(), 0600), 0);
    ASSERT_TRUE(restore_widget_position(context).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(position)));
    const std::string home = testing::read_text(position);
    testing::write_text(position, "20,20");
    std::filesystem::resize_file(position, 512ull << 20);
    ASSERT_TRUE(restore_widget_position(context).ok());
    EXPECT_EQ(testing::read_text(position), home);
}

TEST_F(SettingsStoreTest, OversizeRecordIsNotStored) {
    // A theme name of 16 MiB read from a file (an earlier version stored any
    // name) stays in the record, but no file larger than the reader takes is written.
    AppSettings huge;
    huge.widgetTheme.assign(max_settings_file_bytes, 'x');
    auto written = write_settings(context, huge);
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().find("too large"), std::string::npos) << written.error();
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(shell.broadcasts.empty());
}

TEST_F(SettingsStoreTest, SaveStoresAppliesThenAnnounces) {
    AppSettings settings;
    settings.autostart = true;
    settings.alwaysOnTop = false;
    settings.widgetWidth = 300;
    settings.widgetHeight = 86;
    settings.widgetSizePreset = "expanded";
    widget.always_on_top = true;

    ASSERT_TRUE(save_app_settings(context, settings).ok());

    // One login-item query; the file is written before anything is applied,
    // so a failure to write leaves everything as it was.
    const std::vector<std::string> expected_log = {
        "autostart.is_registered()", "autostart.register_item()",   "main.set_always_on_top(false)",
        "main.set_size(300x86)",     "broadcast(settings-changed)",
    };
    EXPECT_EQ(shell.log, expected_log);
    EXPECT_EQ(file_text(), serialize_settings(settings));
    ASSERT_EQ(shell.broadcasts.size(), 1u);
    EXPECT_EQ(shell.broadcasts[0].event, "settings-changed");
    EXPECT_EQ(shell.broadcasts[0].payload, nlohmann::ordered_json(settings_to_json(settings)));
    EXPECT_EQ(widget.logical_size, (Size{300, 86}));
    EXPECT_FALSE(widget.always_on_top);
}

TEST_F(SettingsStoreTest, SaveGoesOnWhenTheWindowFails) {
    widget.failures["set_always_on_top"] = "window gone";
    widget.failures["set_size"] = "window gone";
    shell.failures["broadcast"] = "no pages";
    AppSettings settings;
    settings.showWeekday = false;
    ASSERT_TRUE(save_app_settings(context, settings).ok());
    EXPECT_EQ(file_text(), serialize_settings(settings));
}

TEST_F(SettingsStoreTest, SaveWithoutWidgetWindowStillWritesAndBroadcasts) {
    shell.destroy_window("main");
    AppSettings settings;
    settings.closeToTray = false;
    ASSERT_TRUE(save_app_settings(context, settings).ok());
    EXPECT_EQ(load_settings(context), settings);
    EXPECT_EQ(shell.broadcasts_of("settings-changed").size(), 1u);
}

TEST_F(SettingsStoreTest, UnregistersWhenTheRecordSaysSo) {
    autostart.registered = true;
    ASSERT_TRUE(save_app_settings(context, AppSettings{}).ok());
    EXPECT_FALSE(autostart.registered);
}

TEST_F(SettingsStoreTest, UnwritableFolderRejectsTheSaveWithoutEvent) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::permissions(
        folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto saved = save_app_settings(context, AppSettings{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), std::string(preferences_file_failure) + "Permission denied");
    EXPECT_TRUE(shell.broadcasts.empty());
}

TEST_F(SettingsStoreTest, FailedWriteRejectsTheSaveWithoutEvent) {
    // A folder in the file's place makes the final rename fail, for root too.
    std::filesystem::create_directory(file());
    std::filesystem::create_directory(file() / "occupied");
    auto saved = save_app_settings(context, AppSettings{});
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    EXPECT_TRUE(shell.broadcasts.empty());
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{settings_file_name});
}

TEST_F(SettingsStoreTest, RepeatedWritesLeaveOnlyTheFile) {
    AppSettings settings;
    for (uint32_t width = 200; width < 210; ++width) {
        settings.widgetWidth = width;
        ASSERT_TRUE(write_settings(context, settings).ok());
    }
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{settings_file_name});
    EXPECT_EQ(load_settings(context).widgetWidth, 209u);
}

TEST_F(SettingsStoreTest, ConcurrentWritersNeverShowATornFile) {
    // Two writers stand in for two instances; the reader must only ever see
    // one whole record or the other.
    ASSERT_TRUE(write_settings(context, AppSettings{}).ok());
    std::atomic<int> writers_left{2};
    auto writer = [&](uint32_t width) {
        AppSettings settings;
        settings.widgetWidth = width;
        settings.widgetTheme = std::string(4000, 'x');  // more than one write() on a slow path
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(
                platform::replace_file_atomically(file(), serialize_settings(settings)).ok());
        --writers_left;
    };
    std::thread first(writer, 300);
    std::thread second(writer, 400);
    int reads = 0;
    while (writers_left > 0 || reads == 0) {
        const std::string text = file_text();
        ++reads;
        if (!parse_settings(text).ok()) {
            ADD_FAILURE() << "torn read after " << reads << " reads: " << text.size() << " bytes";
            break;
        }
    }
    first.join();
    second.join();
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{settings_file_name});
}

TEST_F(SettingsStoreTest, RejectedSaveChangesNothing) {
    AppSettings stored;
    stored.widgetTheme = "flat";
    ASSERT_TRUE(write_settings(context, stored).ok());
    const std::string before = file_text();
    shell.log.clear();

    const std::string record =
        replaced(serialize_settings(AppSettings{}), ",\n  \"showGridTithi\": true", "");
    auto answer =
        run_command(context, "save_app_settings", "{\"settings\": " + record + "}", nullptr);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("showGridTithi"), std::string::npos) << answer.error();
    EXPECT_EQ(file_text(), before);
    EXPECT_TRUE(shell.log.empty()) << shell.log.front();  // no login item, window or broadcast step
}

TEST_F(SettingsStoreTest, CloseToTraySavedJustNowGovernsTheNextClose) {
    AppSettings settings;
    settings.closeToTray = false;
    ASSERT_TRUE(run_command(context, "save_app_settings",
                            "{\"settings\": " + serialize_settings(settings) + "}", &widget)
                    .ok());
    EXPECT_TRUE(handle_close_request(context, widget));  // the close goes ahead
    EXPECT_TRUE(widget.visible);

    settings.closeToTray = true;
    ASSERT_TRUE(save_app_settings(context, settings).ok());
    EXPECT_FALSE(handle_close_request(context, widget));
    EXPECT_FALSE(widget.visible);
}

TEST_F(SettingsStoreTest, BrokenFileMeansCloseToTray) {
    write_file("{");
    EXPECT_FALSE(handle_close_request(context, widget));
    EXPECT_FALSE(widget.visible);
}

TEST_F(SettingsStoreTest, WithoutATrayClosingTheWidgetEndsTheProgram) {
    // Whatever closeToTray says: a hidden or destroyed widget could not come back.
    for (const bool close_to_tray : {true, false}) {
        SCOPED_TRACE(close_to_tray ? "closeToTray on" : "closeToTray off");
        AppSettings settings;
        settings.closeToTray = close_to_tray;
        ASSERT_TRUE(save_app_settings(context, settings).ok());
        shell.exit_code.reset();
        shell.tray_shown = false;
        widget.visible = true;
        EXPECT_TRUE(handle_close_request(context, widget));
        EXPECT_EQ(shell.exit_code, 0);

        // A tray that appeared since brings the usual rule back.
        shell.exit_code.reset();
        shell.tray_shown = true;
        EXPECT_EQ(handle_close_request(context, widget), !close_to_tray);
        EXPECT_EQ(widget.visible, !close_to_tray);
        EXPECT_EQ(shell.exit_code, std::nullopt);
    }
    // The other windows only hide, tray or not.
    FakeWindow& calendar = shell.add_window("calendar");
    shell.tray_shown = false;
    EXPECT_FALSE(handle_close_request(context, calendar));
    EXPECT_EQ(shell.exit_code, std::nullopt);
}

TEST_F(SettingsStoreTest, SecondaryWindowsHideOnCloseEvenWhenHidingFails) {
    FakeWindow& calendar = shell.add_window("calendar");
    FakeWindow& settings = shell.add_window("settings");
    settings.failures["hide"] = "no";
    EXPECT_FALSE(handle_close_request(context, calendar));
    EXPECT_FALSE(calendar.visible);
    EXPECT_FALSE(handle_close_request(context, settings));
}

}  // namespace
}  // namespace kelvora
