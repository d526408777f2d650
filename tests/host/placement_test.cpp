// Size and place of the widget window against the in-memory shell, with the
// two files in a temporary folder.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

constexpr Rect desktop{0, 0, 1920, 1040};  // 1920 × 1080 screen, 40 px panel below

class PlacementTest : public ::testing::Test {
protected:
    PlacementTest() {
        widget.monitor = Monitor{desktop, 1.0};
        shell.primary = Monitor{desktop, 1.0};
    }

    std::filesystem::path position_file() const { return folder / position_file_name; }
    std::optional<std::string> position_text() const {
        if (!std::filesystem::exists(position_file())) return std::nullopt;
        return testing::read_text(position_file());
    }
    void set_monitor(Rect area, double scale = 1.0) {
        widget.monitor = Monitor{area, scale};
        widget.scale = scale;
    }

    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart;
    std::optional<std::string> folder_failure;  // makes the data folder unresolvable
    AppContext context{shell, autostart, [this]() -> Result<std::filesystem::path> {
                           if (folder_failure) return fail(*folder_failure);
                           return folder.path();
                       }};
    FakeWindow& widget = shell.add_window("main");
};

std::string text_of(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// ---------------------------------------------------------------- home

TEST(HomePosition, TwelvePixelsInFromRightAndBottomHeldClearOfLeftAndTop) {
    struct Case {
        const char* name;
        Rect area;
        Size outer;
        Point expected;
    };
    // clang-format off
    const Case cases[] = {
        {"ordinary desktop", desktop, {254, 70}, {1654, 958}},
        {"work area narrower than the widget", {100, 50, 200, 1000}, {254, 70}, {112, 968}},
        {"work area lower than the widget", {0, 0, 1920, 60}, {254, 70}, {1654, 12}},
        {"exactly widget plus two margins", {0, 0, 278, 94}, {254, 70}, {12, 12}},
        {"monitor left of and above the primary", {-1920, -300, 1920, 1080}, {381, 105},
         {-393, 663}},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(home_position(c.area, c.outer), c.expected) << c.name;
    }
}

// ------------------------------------------------------------ position file

TEST(ParsePosition, ReadingRule) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<Point> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"plain", "812,640", Point{812, 640}},
        {"negative", "-12,-40", Point{-12, -40}},
        {"plus sign", "+5,7", Point{5, 7}},
        {"leading zeros and minus zero", "007,-0", Point{7, 0}},
        {"int32 extremes", "2147483647,-2147483648", Point{2147483647, -2147483647 - 1}},
        {"one past int32 max", "2147483648,0", std::nullopt},
        {"one past int32 min", "-2147483649,0", std::nullopt},
        {"far too long", "99999999999999999999,0", std::nullopt},
        {"space after comma", "5, 7", std::nullopt},
        {"space before comma", "5 ,7", std::nullopt},
        {"inner space", "1 2,3", std::nullopt},
        {"three numbers", "5,7,9", std::nullopt},
        {"trailing comma", "5,7,", std::nullopt},
        {"leading comma", ",5,7", std::nullopt},
        {"one number", "5", std::nullopt},
        {"empty", "", std::nullopt},
        {"only white space", " \t\n", std::nullopt},
        {"sign without digits", "+,5", std::nullopt},
        {"two signs", "+-5,7", std::nullopt},
        {"fraction", "5.0,7", std::nullopt},
        {"hexadecimal", "0x10,7", std::nullopt},
        {"fullwidth digit", "\xEF\xBC\x95,7", std::nullopt},
        {"ASCII white space around", "\t 5,7 \r\n", Point{5, 7}},
        {"ideographic space and no-break space around", "\xE3\x80\x80" "5,7\xC2\xA0", Point{5, 7}},
        {"line separator, next line and medium space around",
         "\xE2\x80\xA8\xC2\x85" "5,7\xE2\x81\x9F", Point{5, 7}},
        {"no-break space inside", "5,\xC2\xA0" "7", std::nullopt},
        {"zero width space is not white space", "\xE2\x80\x8B" "5,7", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF" "5,7", std::nullopt},
        {"not UTF-8", "\xFF" "5,7", std::nullopt},
        {"overlong space", "5,7\xC0\xA0", std::nullopt},
        {"encoded surrogate", "5,7\xED\xA0\x80", std::nullopt},
        {"truncated sequence", "5,7\xE3\x80", std::nullopt},
        {"NUL byte after", std::string("5,7\0", 4), std::nullopt},
        {"NUL byte inside", std::string("5\0,7", 4), std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(parse_position(c.text), c.expected) << c.name;
    }
}

TEST_F(PlacementTest, SaveWritesXCommaYWithoutLineBreak) {
    ASSERT_TRUE(save_widget_position(context, {812, 640}));
    EXPECT_EQ(position_text(), "812,640");
    ASSERT_TRUE(save_widget_position(context, {-1908, -2147483647 - 1}));
    EXPECT_EQ(position_text(), "-1908,-2147483648");
}

TEST_F(PlacementTest, SaveFailsWithTheFolderFailure) {
    folder_failure = "no data folder";
    auto saved = save_widget_position(context, {1, 2});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "no data folder");
}

// --------------------------------------------------------------- restore

TEST_F(PlacementTest, RestorePlacesTheWidget) {
    // The widget is 254 × 70 physical pixels on every row.
    struct Case {
        const char* name;
        Rect area;
        std::optional<std::string> file;
        Point expected;
    };
    const Point home{1654, 958};
    const Rect left_monitor{-1920, -300, 1920, 1080};  // home (-266, 698)
    // clang-format off
    const Case cases[] = {
        {"first start without a file goes home", desktop, std::nullopt, home},
        {"remembered place inside is kept", desktop, "800,500", {800, 500}},
        {"band: right end of the top", desktop, "1534,112", home},
        {"band: top-right corner", desktop, "1654,12", home},
        {"just left of the band", desktop, "1533,112", {1533, 112}},
        {"just below the band", desktop, "1534,113", {1534, 113}},
        {"from a monitor on the left that is gone", desktop, "-2500,600", {12, 600}},
        {"from a monitor on the right that is gone", desktop, "5000,700", {1654, 700}},
        {"above the work area", desktop, "300,-50", {300, 12}},
        {"below the work area", desktop, "300,5000", {300, 958}},
        {"broken: space after comma", desktop, "800, 500", home},
        {"broken: three numbers", desktop, "800,500,1", home},
        {"broken: trailing comma", desktop, "800,500,", home},
        {"broken: empty", desktop, "", home},
        {"white space around is allowed", desktop, " 800,500\r\n", {800, 500}},
        {"negative monitor: inside", left_monitor, "-1000,-100", {-1000, -100}},
        {"negative monitor: beyond top-left", left_monitor, "-5000,-5000", {-1908, -288}},
        {"negative monitor: in the band", left_monitor, "-386,-188", {-266, 698}},
        {"negative monitor: no file", left_monitor, std::nullopt, {-266, 698}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(position_file());
        if (c.file) testing::write_text(position_file(), *c.file);
        set_monitor(c.area);
        widget.position = {40, 40};

        ASSERT_TRUE(restore_widget_position(context));
        EXPECT_EQ(widget.position, c.expected);
        EXPECT_EQ(position_text(), text_of(c.expected));  // written or mended
    }
}

TEST_F(PlacementTest, RestoreUsesTheMonitorOfTheRememberedPlace) {
    // Primary 1920 × 1080 (panel below), a larger one on its right and one
    // left of and above it. The new window is always on the primary.
    const Monitor primary{desktop, 1.0, {0, 0, 1920, 1080}};
    const Monitor right{{1920, 0, 2560, 1400}, 1.0, {1920, 0, 2560, 1440}};
    const Monitor left{{-1280, -200, 1280, 1024}, 1.0, {-1280, -200, 1280, 1024}};
    Monitor right_scaled = right;
    right_scaled.scale = 1.5;
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        std::string file;
        Point expected;
        bool monitors_fail = false;
    };
    // clang-format off
    const Case cases[] = {
        {"inside the right monitor stays", {primary, right, left}, "2500,800", {2500, 800}},
        {"beyond the right monitor's home: its home", {primary, right, left}, "4470,1430", {4214, 1318}},
        {"right monitor's top band: its home", {primary, right, left}, "4200,50", {4214, 1318}},
        {"right monitor's top-left margin", {primary, right, left}, "1920,0", {1932, 12}},
        {"inside the monitor left and above", {primary, right, left}, "-1000,-150", {-1000, -150}},
        {"on the primary's panel: the primary", {primary, right, left}, "700,1060", {700, 958}},
        {"right monitor removed: the current one", {primary, left}, "2500,800", {1654, 800}},
        {"between monitors: the current one", {primary, right, left}, "-100,1000", {12, 958}},
        {"monitor list unavailable: the current one", {primary, right, left}, "2500,800", {1654, 800}, true},
        // 254 × 70 logical is 381 × 105 physical there.
        {"right monitor at 150 %", {primary, right_scaled}, "4470,1430", {4087, 1283}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_text(position_file(), c.file);
        shell.all_monitors = c.monitors;
        if (c.monitors_fail)
            shell.failures["monitors"] = "no list";
        else
            shell.failures.erase("monitors");
        widget.monitor = primary;
        widget.scale = 1.0;
        widget.position = {40, 40};

        ASSERT_TRUE(restore_widget_position(context));
        EXPECT_EQ(widget.position, c.expected);
        EXPECT_EQ(position_text(), text_of(c.expected));
    }

    // Snap and reset stay on the widget's own monitor.
    shell.all_monitors = {primary, right};
    testing::write_text(position_file(), "2500,800");
    widget.monitor = primary;
    ASSERT_TRUE(reset_widget_position(context));
    EXPECT_EQ(widget.position, (Point{1654, 958}));
    widget.position = {100, 100};
    ASSERT_TRUE(snap_widget(context));
    EXPECT_EQ(widget.position, (Point{12, 12}));
}

TEST_F(PlacementTest, WithoutPlacementNothingMovesAndThePlaceIsKept) {
    // A native Wayland client: the compositor decides where windows go.
    shell.placeable = false;
    testing::write_text(position_file(), "2500,800");
    AppSettings settings;
    settings.widgetWidth = 300;
    settings.widgetHeight = 86;
    settings.widgetSizePreset = "expanded";
    settings.alwaysOnTop = false;
    ASSERT_TRUE(save_app_settings(context, settings).ok());
    widget.position = {40, 40};

    ASSERT_TRUE(restore_widget_position(context));
    EXPECT_EQ(widget.logical_size, (Size{300, 86}));
    EXPECT_FALSE(widget.always_on_top);
    for (auto* command : {&snap_widget, &reset_widget_position}) {
        auto answer = command(context);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), placement_unsupported);
    }
    EXPECT_EQ(widget.position, (Point{40, 40}));
    EXPECT_EQ(position_text(), "2500,800");
    for (const auto& call : shell.log)
        EXPECT_EQ(call.find("set_outer_position"), std::string::npos) << call;
}

TEST_F(PlacementTest, RestoreAppliesStoredSizeOnlyWithinLimitsAndAlwaysOnTop) {
    struct Case {
        uint32_t stored_width, stored_height;
        Size expected;
    };
    const Size before{300, 86};
    // clang-format off
    const Case cases[] = {
        {216, 56, {216, 56}},   {200, 54, {200, 54}}, {450, 140, {450, 140}},
        {1000, 70, before},     {199, 70, before},    {254, 141, before},
        {254, 53, before},      {0, 0, before},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored_width) + "x" + std::to_string(c.stored_height));
        AppSettings stored;
        stored.widgetWidth = c.stored_width;
        stored.widgetHeight = c.stored_height;
        stored.alwaysOnTop = false;
        ASSERT_TRUE(write_settings(context, stored));
        widget.logical_size = before;
        widget.always_on_top = true;

        ASSERT_TRUE(restore_widget_position(context));
        EXPECT_EQ(widget.logical_size, c.expected);
        EXPECT_FALSE(widget.always_on_top);
    }
}

TEST_F(PlacementTest, RestoreGoesOnWhenSizeOrAlwaysOnTopFail) {
    widget.failures["set_size"] = "resize refused";
    widget.failures["set_always_on_top"] = "stacking refused";
    ASSERT_TRUE(restore_widget_position(context));
    EXPECT_EQ(widget.position, (Point{1654, 958}));
}

TEST_F(PlacementTest, MoveAndSaveFailuresReachTheCaller) {
    using Command = std::function<Status(AppContext&)>;
    const std::pair<const char*, Command> commands[] = {
        {"restore", restore_widget_position},
        {"reset", reset_widget_position},
        {"snap", snap_widget},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        std::filesystem::remove(position_file());
        widget.position = {40, 40};

        widget.failures = {{"outer_size", "size unknown"}};
        auto result = command(context);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "size unknown");

        widget.failures = {{"set_outer_position", "move refused"}};
        result = command(context);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "move refused");
        EXPECT_EQ(position_text(), std::nullopt);

        // The window has already moved when the file cannot be written.
        widget.failures.clear();
        folder_failure = "no data folder";
        result = command(context);
        folder_failure.reset();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "no data folder");
        EXPECT_NE(widget.position, (Point{40, 40}));
    }
}

// ------------------------------------------------------------ the monitor

TEST_F(PlacementTest, WidgetMonitorFallsBackToPrimary) {
    const Rect other{1920, 0, 1280, 984};
    struct Case {
        const char* name;
        std::optional<std::string> current_failure;
        std::optional<Monitor> current;
        std::optional<std::string> primary_failure;
        std::optional<Monitor> primary;
        std::optional<Rect> expected;
        std::string error;
    };
    // clang-format off
    const Case cases[] = {
        {"current monitor", {}, Monitor{other}, {}, Monitor{desktop}, other, ""},
        {"no current: primary", {}, {}, {}, Monitor{desktop}, desktop, ""},
        {"current query fails", "monitor query failed", {}, {}, Monitor{desktop}, {},
         "monitor query failed"},
        {"no current, no primary", {}, {}, {}, {}, {}, no_monitor_available},
        {"no current, primary fails", {}, {}, "primary query failed", Monitor{desktop}, {},
         no_monitor_available},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget.failures.clear();
        shell.failures.clear();
        if (c.current_failure) widget.failures["current_monitor"] = *c.current_failure;
        if (c.primary_failure) shell.failures["primary_monitor"] = *c.primary_failure;
        widget.monitor = c.current;
        shell.primary = c.primary;

        auto found = find_widget_monitor(context, widget);
        if (c.expected) {
            ASSERT_TRUE(found) << found.error();
            EXPECT_EQ(*found, *c.expected);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), c.error);
            // Every placement command passes the same failure on.
            auto restored = restore_widget_position(context);
            ASSERT_FALSE(restored);
            EXPECT_EQ(restored.error(), c.error);
        }
    }
}

TEST_F(PlacementTest, EveryCommandNeedsTheWidgetWindow) {
    shell.destroy_window("main");
    using Command = std::function<Status(AppContext&)>;
    const std::pair<const char*, Command> commands[] = {
        {"set_widget_size", [](AppContext& c) { return set_widget_size(c, 254, 70); }},
        {"set_widget_always_on_top",
         [](AppContext& c) { return set_widget_always_on_top(c, false); }},
        {"restore_widget_position", restore_widget_position},
        {"reset_widget_position", reset_widget_position},
        {"snap_widget", snap_widget},
    };
    for (const auto& [name, command] : commands) {
        auto result = command(context);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), "Main widget window not found") << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_TRUE(shell.broadcasts.empty());
}

// ------------------------------------------------------------ reset, snap

TEST_F(PlacementTest, ResetGoesHomeAndRemembersIt) {
    testing::write_text(position_file(), "800,500");
    widget.position = {800, 500};
    ASSERT_TRUE(reset_widget_position(context));
    EXPECT_EQ(widget.position, (Point{1654, 958}));
    EXPECT_EQ(position_text(), "1654,958");
}

TEST_F(PlacementTest, SnapGoesToTheCornerOfTheNearerHalves) {
    struct Case {
        const char* name;
        Rect area;
        Size logical;
        Point from;
        Point expected;
    };
    // desktop: centre (960, 520); a 254 × 70 widget has half sizes 127, 35.
    const Rect even_left{-1000, -600, 1000, 600};  // centre (-500, -300)
    // clang-format off
    const Case cases[] = {
        {"centre exactly on centre goes right and down", desktop, {254, 70}, {833, 485},
         {1654, 958}},
        {"left of and above centre", desktop, {254, 70}, {832, 484}, {12, 12}},
        {"left of centre, on it vertically", desktop, {254, 70}, {832, 485}, {12, 958}},
        {"right of centre, above it", desktop, {254, 70}, {833, 484}, {1654, 12}},
        {"off the monitor to the lower left", desktop, {254, 70}, {-5000, 9000}, {12, 958}},
        {"negative monitor, right and down", even_left, {254, 70}, {-627, -335},
         {-266, -82}},
        {"negative monitor, left and up", even_left, {254, 70}, {-628, -336}, {-988, -588}},
        // An odd widget's half pixel is dropped: -628 + 255/2 = -501 lies left
        // of -500, although the exact centre -500.5 would round to -500.
        {"negative monitor, odd widget just left", even_left, {255, 71}, {-628, -336},
         {-988, -588}},
        {"negative monitor, odd widget on centre", even_left, {255, 71}, {-627, -335},
         {-267, -83}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_monitor(c.area);
        widget.logical_size = c.logical;
        widget.position = c.from;
        ASSERT_TRUE(snap_widget(context));
        EXPECT_EQ(widget.position, c.expected);
        EXPECT_EQ(position_text(), text_of(c.expected));
    }
}

// ------------------------------------------------------------ size

TEST_F(PlacementTest, APresetChosenWhileDockedKeepsTheWidgetDockedAtTheSameMargins) {
    // desktop: work area 1920 × 1040 at the origin, margin 12.
    struct Case {
        const char* name;
        Point from;  // with the standard 254 × 70
        Size to;
        Point expected;
    };
    // clang-format off
    const Case cases[] = {
        {"bottom-right, smaller", {1654, 958}, {216, 56}, {1692, 972}},
        {"bottom-right, larger", {1654, 958}, {300, 86}, {1608, 942}},
        {"top-right stays top-right", {1654, 12}, {216, 56}, {1692, 12}},
        {"bottom-left", {12, 958}, {300, 86}, {12, 942}},
        {"top-left", {12, 12}, {216, 56}, {12, 12}},
        {"undocked keeps its top-left corner", {700, 400}, {216, 56}, {700, 400}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget.logical_size = {254, 70};
        widget.position = c.from;
        ASSERT_TRUE(save_widget_position(context, c.from));
        ASSERT_TRUE(set_widget_size(context, c.to.width, c.to.height));
        EXPECT_EQ(widget.position, c.expected);
        EXPECT_EQ(position_text(), text_of(c.expected));
    }
}

TEST_F(PlacementTest, SetWidgetSizeLimitsStoresAndNamesTheRequest) {
    struct Case {
        uint32_t width, height;
        uint32_t stored_width, stored_height;
        const char* preset;
    };
    // clang-format off
    const Case cases[] = {
        {500, 20, 450, 54, "custom"},
        {216, 56, 216, 56, "compact"},
        {254, 70, 254, 70, "standard"},
        {300, 86, 300, 86, "expanded"},
        {1000, 10, 450, 54, "custom"},
        {199, 141, 200, 140, "custom"},
        {0, 0, 200, 54, "custom"},
        {4294967295u, 4294967295u, 450, 140, "custom"},
        {200, 54, 200, 54, "custom"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        shell.broadcasts.clear();
        shell.log.clear();
        std::filesystem::remove(position_file());

        ASSERT_TRUE(set_widget_size(context, c.width, c.height));

        const Size expected{static_cast<int32_t>(c.stored_width),
                            static_cast<int32_t>(c.stored_height)};
        EXPECT_EQ(widget.logical_size, expected);
        const AppSettings stored = load_settings(context);
        EXPECT_EQ(stored.widgetWidth, c.stored_width);
        EXPECT_EQ(stored.widgetHeight, c.stored_height);
        EXPECT_EQ(stored.widgetSizePreset, c.preset);

        auto changed = shell.broadcasts_of("settings-changed");
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0].payload, nlohmann::ordered_json(settings_to_json(stored)));

        // The restore that follows puts the resized widget home and remembers it.
        const Point home = home_position(desktop, widget.physical_size());
        EXPECT_EQ(widget.position, home);
        EXPECT_EQ(position_text(), text_of(home));
    }
}

TEST_F(PlacementTest, SetWidgetSizeResizesThenWritesThenAnnouncesThenRestores) {
    ASSERT_TRUE(set_widget_size(context, 216, 56));
    auto at = [&](const std::string& entry) {
        auto it = std::find(shell.log.begin(), shell.log.end(), entry);
        EXPECT_NE(it, shell.log.end()) << entry;
        return it - shell.log.begin();
    };
    const auto resize = at("main.set_size(216x56)");
    const auto announce = at("broadcast(settings-changed)");
    const auto move = at("main.set_outer_position(1692,972)");
    EXPECT_LT(resize, announce);
    EXPECT_LT(announce, move);
}

TEST_F(PlacementTest, SetWidgetSizeAtOneHundredFiftyPercent) {
    set_monitor(desktop, 1.5);
    ASSERT_TRUE(set_widget_size(context, 254, 70));
    EXPECT_EQ(widget.physical_size(), (Size{381, 105}));
    // The margin is 12 physical pixels whatever the scale.
    EXPECT_EQ(widget.position, (Point{1920 - 381 - 12, 1040 - 105 - 12}));
    ASSERT_TRUE(snap_widget(context));
    EXPECT_EQ(widget.position, (Point{1527, 923}));
    widget.position = {100, 100};
    ASSERT_TRUE(snap_widget(context));
    EXPECT_EQ(widget.position, (Point{12, 12}));
}

TEST_F(PlacementTest, SetWidgetSizeFailures) {
    AppSettings stored;
    stored.widgetTheme = "dark";
    ASSERT_TRUE(write_settings(context, stored));
    const std::string before = testing::read_text(folder / settings_file_name);

    // A refused resize takes the stored record back.
    widget.failures["set_size"] = "resize refused";
    auto result = set_widget_size(context, 216, 56);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "resize refused");
    EXPECT_EQ(testing::read_text(folder / settings_file_name), before);
    EXPECT_TRUE(shell.broadcasts.empty());

    // A failed write rejects with its text before the window changes.
    widget.failures.clear();
    folder_failure = "disk full";
    result = set_widget_size(context, 216, 56);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string(preferences_file_failure) + "disk full");
    EXPECT_EQ(widget.logical_size, (Size{254, 70}));
    EXPECT_TRUE(shell.broadcasts.empty());

    // A failing placement at the end does not undo a successful size change.
    folder_failure.reset();
    widget.failures["current_monitor"] = "monitor query failed";
    EXPECT_TRUE(set_widget_size(context, 300, 86));
    EXPECT_EQ(load_settings(context).widgetSizePreset, "expanded");
}

// ------------------------------------------------------------ always on top

TEST_F(PlacementTest, SetAlwaysOnTopAppliesStoresAndAnnounces) {
    widget.always_on_top = true;
    ASSERT_TRUE(set_widget_always_on_top(context, false));
    EXPECT_FALSE(widget.always_on_top);
    const AppSettings stored = load_settings(context);
    EXPECT_FALSE(stored.alwaysOnTop);
    auto changed = shell.broadcasts_of("settings-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload, nlohmann::ordered_json(settings_to_json(stored)));

    // A refused window change takes the stored record back.
    widget.failures["set_always_on_top"] = "stacking refused";
    auto refused = set_widget_always_on_top(context, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "stacking refused");
    EXPECT_FALSE(load_settings(context).alwaysOnTop);

    // A failed write leaves the window as it was.
    widget.failures.clear();
    folder_failure = "disk full";
    auto unwritten = set_widget_always_on_top(context, true);
    ASSERT_FALSE(unwritten);
    EXPECT_EQ(unwritten.error(), std::string(preferences_file_failure) + "disk full");
    EXPECT_FALSE(widget.always_on_top);
    EXPECT_EQ(shell.broadcasts_of("settings-changed").size(), 1u);
}

}  // namespace
}  // namespace kelvora
