// The tray, both menus, the one menu handler and the tray click handler
// against the in-memory shell.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/login_item.h"
#include "app/menus.h"
#include "app/placement.h"
#include "app/settings_store.h"
#include "fake_shell.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::FakeWindow;
using testing::TempFolder;

using Kind = MenuEntry::Kind;

struct Row {
    Kind kind;
    std::string id;
    std::string text;
};

std::vector<Row> rows_of(const std::vector<MenuEntry>& entries) {
    std::vector<Row> rows;
    for (const auto& e : entries) rows.push_back({e.kind, e.id, e.text});
    return rows;
}

bool operator==(const Row& a, const Row& b) {
    return a.kind == b.kind && a.id == b.id && a.text == b.text;
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << static_cast<int>(row.kind) << ", \"" << row.id << "\", \"" << row.text << "\"}";
}

const Row separator{Kind::separator, "", ""};

class MenusTest : public ::testing::Test {
protected:
    MenusTest() {
        widget.monitor = Monitor{{0, 0, 1920, 1040}, 1.0};
        shell.add_window("calendar").visible = false;
        shell.add_window("settings").visible = false;
    }

    bool settings_file_exists() const {
        return std::filesystem::exists(folder / settings_file_name);
    }

    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart;
    AppContext context{shell, autostart,
                       [this]() -> Result<std::filesystem::path> { return folder.path(); }};
    FakeWindow& widget = shell.add_window("main");
};

// ------------------------------------------------------------ the menus

TEST(TrayMenu, TenEntriesInOrder) {
    const std::vector<Row> expected = {
        {Kind::item, "toggle_widget", "Toggle Widget"},
        {Kind::item, "open_calendar", "Open Calendar"},
        {Kind::item, "open_settings", "Settings & Preferences..."},
        {Kind::item, "snap_widget", "Snap Widget to Corner"},
        {Kind::item, "reset_position", "Reset to Bottom-Right (Clock)"},
        separator,
        {Kind::check, "toggle_autostart", config::autostart_title},
        {Kind::item, "open_about", "About & Legal..."},
        separator,
        {Kind::item, "quit", "Exit Kelvora"},
    };
    for (bool checked : {false, true}) {
        const auto entries = tray_menu_entries(checked);
        EXPECT_EQ(rows_of(entries), expected);
        for (const auto& e : entries) EXPECT_EQ(e.checked, checked && e.kind == Kind::check);
    }
}

TEST(ContextMenu, FourteenEntriesInOrder) {
    const std::vector<Row> expected = {
        {Kind::item, "open_calendar", "Open Calendar"},
        {Kind::item, "open_settings", "Settings & Preferences..."},
        separator,
        {Kind::check, "size_compact",
         "Size: Compact (216\xC3\x97"
         "56)"},
        {Kind::check, "size_standard",
         "Size: Standard (254\xC3\x97"
         "70)"},
        {Kind::check, "size_expanded",
         "Size: Expanded (300\xC3\x97"
         "86)"},
        separator,
        {Kind::item, "snap_widget", "Snap to Corner"},
        {Kind::item, "reset_position", "Reset to Bottom-Right (Clock)"},
        separator,
        {Kind::item, "open_about", "About & Legal..."},
        separator,
        {Kind::item, "hide_widget", "Hide Widget (Tray Only)"},
        {Kind::item, "quit", "Exit Kelvora"},
    };
    EXPECT_EQ(rows_of(context_menu_entries()), expected);
}

TEST_F(MenusTest, TrayCheckMarkFollowsTheLoginItemAtCreation) {
    struct Case {
        const char* name;
        bool registered;
        bool query_fails;
        bool checked;
    };
    // clang-format off
    const Case cases[] = {
        {"registered", true, false, true},
        {"not registered", false, false, false},
        {"query fails", true, true, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        autostart.registered = c.registered;
        autostart.failures.clear();
        if (c.query_fails) autostart.failures["is_registered"] = "no answer";

        ASSERT_TRUE(setup_tray(context));
        ASSERT_TRUE(shell.tray.has_value());
        EXPECT_EQ(shell.tray->tooltip, "Kelvora");
        ASSERT_EQ(shell.tray->menu.size(), 10u);
        EXPECT_EQ(shell.tray->menu[6].id, "toggle_autostart");
        EXPECT_EQ(shell.tray->menu[6].checked, c.checked);
    }
    EXPECT_FALSE(settings_file_exists());
}

TEST_F(MenusTest, TrayCreationFailureFailsSetup) {
    shell.failures["create_tray"] = "no tray";
    auto result = setup_tray(context);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no tray");
}

TEST_F(MenusTest, ContextMenuIsBuiltAnewOverTheSender) {
    // Each right-click: the previous menu has gone and the person pressed again.
    const auto right_click = [&] {
        if (!shell.popups.empty() && shell.popups.back().closed) shell.popups.back().closed();
        ++shell.presses;
        return show_widget_context_menu(context, &widget);
    };
    ASSERT_TRUE(right_click());
    ASSERT_TRUE(right_click());
    ASSERT_EQ(shell.popups.size(), 2u);
    for (const auto& popup : shell.popups) {
        EXPECT_EQ(popup.window_label, "main");
        EXPECT_EQ(rows_of(popup.entries), rows_of(context_menu_entries()));
    }

    // The size the widget has now is marked, and only that one.
    const auto marked = [&] {
        std::vector<std::string> ids;
        for (const MenuEntry& e : shell.popups.back().entries)
            if (e.checked) ids.push_back(e.id);
        return ids;
    };
    EXPECT_EQ(marked(), std::vector<std::string>{"size_standard"});
    for (const auto& [width, height, ids] :
         std::vector<std::tuple<int, int, std::vector<std::string>>>{
             {216, 56, {"size_compact"}}, {300, 86, {"size_expanded"}}, {310, 90, {}}}) {
        ASSERT_TRUE(set_widget_size(context, width, height));
        ASSERT_TRUE(right_click());
        EXPECT_EQ(marked(), ids) << width << "x" << height;
    }

    auto no_sender = show_widget_context_menu(context, nullptr);
    ASSERT_FALSE(no_sender);
    EXPECT_FALSE(no_sender.error().empty());

    const std::size_t shown = shell.popups.size();
    shell.failures["popup_menu"] = "menu refused";
    auto refused = right_click();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "menu refused");
    EXPECT_EQ(shell.popups.size(), shown);
}

// A menu holds the keyboard and the pointer. A page calling in a loop gets
// one menu, and none again until the person has pressed something.
TEST_F(MenusTest, OneContextMenuAtATimeAndTheNextOnlyAfterAPress) {
    context.now = [] { return PromptGate::Clock::time_point{} + std::chrono::hours(5); };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(show_widget_context_menu(context, &widget));
    ASSERT_EQ(shell.popups.size(), 1u);

    shell.popups.back().closed();  // Escape
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(show_widget_context_menu(context, &widget));
    EXPECT_EQ(shell.popups.size(), 1u);

    ++shell.presses;  // a right-click
    ASSERT_TRUE(show_widget_context_menu(context, &widget));
    ASSERT_TRUE(show_widget_context_menu(context, &widget));
    EXPECT_EQ(shell.popups.size(), 2u);

    // A menu that could not be shown leaves the way open.
    shell.popups.back().closed();
    ++shell.presses;
    shell.failures["popup_menu"] = "menu refused";
    EXPECT_FALSE(show_widget_context_menu(context, &widget));
    shell.failures.clear();
    ASSERT_TRUE(show_widget_context_menu(context, &widget));
    EXPECT_EQ(shell.popups.size(), 3u);
}

// ------------------------------------------------------------ menu handler

TEST_F(MenusTest, ToggleWidgetHidesThenShowsAndFocuses) {
    handle_menu_item(context, "toggle_widget");
    EXPECT_FALSE(widget.visible);
    EXPECT_EQ(widget.focus_count, 0);

    handle_menu_item(context, "toggle_widget");
    EXPECT_TRUE(widget.visible);
    EXPECT_EQ(widget.focus_count, 1);
    const auto& log = shell.log;
    EXPECT_LT(std::find(log.begin(), log.end(), "main.show()"),
              std::find(log.begin(), log.end(), "main.set_focus()"));
}

TEST_F(MenusTest, ToggleWidgetHidesWhenVisibilityIsUnknown) {
    widget.failures["is_visible"] = "no answer";
    widget.visible = false;  // whatever it really is, the handler hides
    handle_menu_item(context, "toggle_widget");
    EXPECT_FALSE(widget.visible);
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "main.hide()"), 1);
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "main.show()"), 0);
}

TEST_F(MenusTest, HideWidgetHides) {
    handle_menu_item(context, "hide_widget");
    EXPECT_FALSE(widget.visible);
    handle_menu_item(context, "hide_widget");
    EXPECT_FALSE(widget.visible);
}

TEST_F(MenusTest, WithoutATrayTheWidgetCannotBeHidden) {
    // Nothing could show it again; the item is disabled and its id ignored.
    struct Case {
        const char* name;
        bool tray;
        bool placeable;
        std::vector<std::string> disabled;
    };
    // clang-format off
    const Case cases[] = {
        {"tray and placement", true, true, {}},
        {"no tray", false, true, {"hide_widget"}},
        {"no placement (native Wayland)", true, false, {"snap_widget", "reset_position"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!shell.popups.empty()) shell.popups.back().closed();
        ++shell.presses;  // the next right-click
        shell.popups.clear();
        shell.tray_shown = c.tray;
        shell.placeable = c.placeable;
        widget.visible = true;
        ASSERT_TRUE(show_widget_context_menu(context, &widget));
        ASSERT_EQ(shell.popups.size(), 1u);
        EXPECT_EQ(rows_of(shell.popups[0].entries), rows_of(context_menu_entries()));
        std::vector<std::string> disabled;
        for (const auto& e : shell.popups[0].entries)
            if (!e.enabled) disabled.push_back(e.id);
        EXPECT_EQ(disabled, c.disabled);

        handle_menu_item(context, "hide_widget");
        EXPECT_EQ(widget.visible, !c.tray);
    }
}

TEST_F(MenusTest, SizeItemsGoThroughSetWidgetSize) {
    struct Case {
        const char* id;
        Size size;
        const char* preset;
    };
    // clang-format off
    const Case cases[] = {
        {"size_compact", {216, 56}, "compact"},
        {"size_standard", {254, 70}, "standard"},
        {"size_expanded", {300, 86}, "expanded"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        shell.broadcasts.clear();
        handle_menu_item(context, c.id);
        EXPECT_EQ(widget.logical_size, c.size);
        EXPECT_EQ(load_settings(context).widgetSizePreset, c.preset);
        EXPECT_EQ(shell.broadcasts_of("settings-changed").size(), 1u);
        EXPECT_EQ(widget.position,
                  home_position(widget.monitor->work_area, widget.physical_size()));
    }
}

TEST_F(MenusTest, SnapAndResetMoveTheWidget) {
    widget.position = {100, 100};
    handle_menu_item(context, "snap_widget");
    EXPECT_EQ(widget.position, (Point{12, 12}));
    handle_menu_item(context, "reset_position");
    EXPECT_EQ(widget.position, (Point{1654, 958}));
    EXPECT_EQ(testing::read_text(folder / position_file_name), "1654,958");
}

TEST_F(MenusTest, PlacementFailuresAreIgnored) {
    widget.failures["current_monitor"] = "monitor query failed";
    for (const char* id : {"snap_widget", "reset_position", "size_compact"}) {
        handle_menu_item(context, id);  // nothing to report, nothing thrown
    }
    EXPECT_FALSE(std::filesystem::exists(folder / position_file_name));
}

TEST_F(MenusTest, ToggleAutostartFlipsTheLoginItemAndTellsThePages) {
    // Each choice leaves the file alone and sends the pages the record with
    // the login item's state after it, so no page can save a stale one back.
    auto toggle_and_expect = [&](bool registered) {
        shell.broadcasts.clear();
        handle_menu_item(context, "toggle_autostart");
        EXPECT_EQ(autostart.registered, registered);
        auto sent = shell.broadcasts_of("settings-changed");
        ASSERT_EQ(sent.size(), 1u);
        AppSettings expected;
        expected.autostart = registered;
        EXPECT_EQ(sent[0].payload, settings_to_json(expected));
    };
    toggle_and_expect(true);
    EXPECT_TRUE(*is_autostart_enabled(context));
    toggle_and_expect(false);
    EXPECT_FALSE(*is_autostart_enabled(context));

    // A login item that cannot be queried is registered.
    autostart.failures["is_registered"] = "no answer";
    shell.broadcasts.clear();
    handle_menu_item(context, "toggle_autostart");
    EXPECT_TRUE(autostart.registered);
    EXPECT_EQ(shell.broadcasts_of("settings-changed").size(), 1u);

    // Failing to switch it is ignored; the pages hear the unchanged state.
    autostart.failures = {{"register_item", "denied"}};
    autostart.registered = false;
    toggle_and_expect(false);

    EXPECT_FALSE(settings_file_exists());
}

TEST_F(MenusTest, TheLoginItemMarkShowsTheRealStateAndChoosingItDoesWhatItOffered) {
    ASSERT_TRUE(setup_tray(context));
    const auto mark = [&] {
        for (const MenuEntry& e : shell.tray->menu)
            if (e.id == "toggle_autostart") return e.checked;
        ADD_FAILURE() << "no login item entry";
        return false;
    };
    // Turned on elsewhere (the settings page, another instance): the menu
    // shows it as it opens.
    autostart.registered = true;
    EXPECT_FALSE(mark());
    refresh_tray_menu(context);
    EXPECT_TRUE(mark());
    // Removed by hand, then shown again.
    autostart.registered = false;
    refresh_tray_menu(context);
    EXPECT_FALSE(mark());

    // The menu's mark after a choice is what the person asked for; a stale
    // mark (unticked while the item exists) offers "on", and on it stays.
    struct Case {
        bool registered;
        bool wanted;
    };
    for (const Case c :
         {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}}) {
        autostart.registered = c.registered;
        shell.broadcasts.clear();
        handle_menu_item(context, "toggle_autostart", c.wanted);
        EXPECT_EQ(autostart.registered, c.wanted) << c.registered << "->" << c.wanted;
        EXPECT_EQ(mark(), c.wanted);
        ASSERT_EQ(shell.broadcasts_of("settings-changed").size(), 1u);
        EXPECT_EQ(shell.broadcasts_of("settings-changed")[0].payload["autostart"], c.wanted);
    }

    // A switch that fails leaves the mark on the real state.
    autostart.registered = false;
    autostart.failures = {{"register_item", "denied"}};
    handle_menu_item(context, "toggle_autostart", true);
    EXPECT_FALSE(mark());
    // The command of the pages moves the mark too.
    autostart.failures.clear();
    ASSERT_TRUE(set_autostart(context, true));
    EXPECT_TRUE(mark());
}

TEST_F(MenusTest, ALaterStartShowsTheHiddenWidgetOrOpensTheCalendar) {
    widget.visible = false;
    handle_later_start(context);
    EXPECT_TRUE(widget.visible);
    EXPECT_FALSE(shell.window("calendar")->visible);

    handle_later_start(context);
    EXPECT_TRUE(widget.visible);
    EXPECT_TRUE(shell.window("calendar")->visible);

    // No widget (closed for good): the calendar is what the person gets.
    shell.window("calendar")->visible = false;
    shell.destroy_window("main");
    handle_later_start(context);
    EXPECT_TRUE(shell.window("calendar")->visible);
}

TEST_F(MenusTest, QuitRequestsExitZero) {
    handle_menu_item(context, "quit");
    EXPECT_EQ(shell.exit_code, 0);
}

TEST_F(MenusTest, WindowItemsBringTheSecondaryWindowsForward) {
    handle_menu_item(context, "open_calendar");
    EXPECT_TRUE(shell.window("calendar")->visible);

    handle_menu_item(context, "open_settings");
    handle_menu_item(context, "open_about");
    EXPECT_TRUE(shell.window("settings")->visible);
    auto pages = shell.broadcasts_of("navigate-to-page");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].payload, "system");
    EXPECT_EQ(pages[1].payload, "about");
}

TEST_F(MenusTest, UnknownIdsDoNothing) {
    for (const char* id : {"", "QUIT", "quit ", " quit", "toggle", "toggle_widget\n", "exit",
                           "size_huge", "open_calendar_"}) {
        handle_menu_item(context, id);
    }
    EXPECT_TRUE(shell.log.empty());
    EXPECT_FALSE(shell.exit_code.has_value());
    EXPECT_TRUE(widget.visible);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(MenusTest, WithoutTheWidgetOnlyItsItemsDoNothing) {
    shell.destroy_window("main");
    handle_menu_item(context, "toggle_widget");
    handle_menu_item(context, "hide_widget");
    handle_menu_item(context, "snap_widget");
    handle_menu_item(context, "size_compact");
    handle_tray_event(context, TrayEvent{});
    EXPECT_TRUE(shell.log.empty());

    handle_menu_item(context, "open_calendar");
    EXPECT_TRUE(shell.window("calendar")->visible);
    handle_menu_item(context, "toggle_autostart");
    EXPECT_TRUE(autostart.registered);
    handle_menu_item(context, "quit");
    EXPECT_EQ(shell.exit_code, 0);
}

// ------------------------------------------------------------ tray clicks

TEST_F(MenusTest, TrayClicks) {
    using K = TrayEvent::Kind;
    using B = MouseButton;
    struct Case {
        const char* name;
        TrayEvent event;
        bool visible_before;
        bool query_fails;
        bool visible_after;
        int focused;
    };
    // clang-format off
    const Case cases[] = {
        {"left up, hidden", {K::click, B::left}, false, false, true, 1},
        {"left up, visible", {K::click, B::left}, true, false, true, 1},
        {"left up, query fails", {K::click, B::left}, false, true, false, 1},
        {"right up", {K::click, B::right}, false, false, false, 0},
        {"middle up", {K::click, B::middle}, false, false, false, 0},
        {"left double click", {K::double_click, B::left}, false, false, false, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget.visible = c.visible_before;
        widget.focus_count = 0;
        widget.failures.clear();
        if (c.query_fails) widget.failures["is_visible"] = "no answer";

        handle_tray_event(context, c.event);
        EXPECT_EQ(widget.visible, c.visible_after);
        EXPECT_EQ(widget.focus_count, c.focused);
    }
    // A left click never hides the widget.
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "main.hide()"), 0);
}

TEST_F(MenusTest, HiddenByContextMenuBackByTrayClick) {
    handle_menu_item(context, "hide_widget");
    ASSERT_FALSE(widget.visible);
    handle_tray_event(context, TrayEvent{TrayEvent::Kind::click, MouseButton::left});
    EXPECT_TRUE(widget.visible);
}

// ------------------------------------------------------------ login item commands

TEST_F(MenusTest, AutostartCommands) {
    ASSERT_TRUE(set_autostart(context, true));
    ASSERT_TRUE(set_autostart(context, true));
    EXPECT_TRUE(autostart.registered);
    EXPECT_TRUE(*is_autostart_enabled(context));
    ASSERT_TRUE(set_autostart(context, false));
    EXPECT_FALSE(*is_autostart_enabled(context));
    // Every successful switch reaches the pages with the live state.
    auto sent = shell.broadcasts_of("settings-changed");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].payload["autostart"], true);
    EXPECT_EQ(sent[2].payload["autostart"], false);
    shell.broadcasts.clear();

    autostart.failures = {{"is_registered", "query failed"},
                          {"register_item", "register failed"},
                          {"unregister_item", "unregister failed"}};
    EXPECT_EQ(is_autostart_enabled(context).error(), "query failed");
    EXPECT_EQ(set_autostart(context, true).error(), "register failed");
    EXPECT_EQ(set_autostart(context, false).error(), "unregister failed");
    EXPECT_TRUE(shell.broadcasts.empty());
    EXPECT_FALSE(settings_file_exists());
}

}  // namespace
}  // namespace kelvora
