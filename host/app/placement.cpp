#include "app/placement.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "app/config.h"
#include "app/settings_store.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/small_file.h"

namespace kelvora {

namespace {

// A remembered place within this band along the top of the work area, at its
// right end, is never restored; the widget goes home instead. The band is in
// physical pixels and does not scale with the display.
constexpr int64_t top_right_band_width = 120;
constexpr int64_t top_right_band_height = 112;

// The position file holds a few bytes; anything much larger is not ours and
// is not worth reading into memory.
constexpr std::size_t max_position_file_bytes = 64 * 1024;

int32_t saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool within_limits(uint32_t width, uint32_t height) {
    return width >= min_widget_width && width <= max_widget_width && height >= min_widget_height &&
           height <= max_widget_height;
}

Window* widget_window(AppContext& context) { return context.shell.find_window(config::main_label); }

// Code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::optional<int32_t> parse_coordinate(std::u32string_view piece) {
    size_t i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == U'+' || piece[i] == U'-')) {
        negative = piece[i] == U'-';
        ++i;
    }
    if (i == piece.size()) return std::nullopt;
    // Accumulate the magnitude in 64 bits, giving up as soon as it cannot fit.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < piece.size(); ++i) {
        const char32_t c = piece[i];
        if (c < U'0' || c > U'9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<int64_t>(c - U'0');
        if (magnitude > limit) return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

// The position file's bytes, when it is a small regular file.
std::optional<std::string> read_position_text(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return std::nullopt;
    SmallFile file = read_small_file(*folder / position_file_name, max_position_file_bytes);
    if (file.kind != SmallFile::Kind::text) return std::nullopt;
    return std::move(file.text);
}

// `current`: the bytes just read under the name, if any, so that the write
// need not read them again.
Status write_position_file(const std::filesystem::path& folder, Point position,
                           std::optional<std::string_view> current = std::nullopt) {
    const std::string content = std::to_string(position.x) + "," + std::to_string(position.y);
    return platform::replace_file_atomically(folder / position_file_name, content, current);
}

// Places the widget, remembers the place and answers the result of the save.
Status move_and_save(AppContext& context, Window& widget, Point position) {
    if (auto moved = widget.set_outer_position(position); !moved) return fail(moved.error());
    return save_widget_position(context, position);
}

Status move_and_save(const StoredSettings& stored, Window& widget, Point position,
                     std::optional<std::string_view> current) {
    if (auto moved = widget.set_outer_position(position); !moved) return fail(moved.error());
    if (!stored.folder) return fail(stored.folder_failure);
    return write_position_file(*stored.folder, position, current);
}

// `docked`: a place to take instead of the remembered one; `size`: the
// widget's outer size when the window system may not have applied it yet.
Status place_widget(AppContext& context, const StoredSettings& stored, Window& widget,
                    std::optional<Point> docked = std::nullopt,
                    std::optional<Size> size = std::nullopt);

// Where a widget docked at the right or bottom margin goes when it takes
// `new_size` (physical pixels), so that it stays docked there; none when it
// is docked at neither (its top-left corner then stays where it is).
std::optional<Point> docked_place(AppContext& context, Window& widget, Size new_size);

}  // namespace

const char* size_preset_name(uint32_t width, uint32_t height) {
    for (const SizePreset& preset : size_presets) {
        if (width == preset.width && height == preset.height) return preset.name;
    }
    return "custom";
}

Point home_position(const Rect& work_area, Size outer_size) {
    const int64_t left = int64_t{work_area.x} + edge_margin;
    const int64_t top = int64_t{work_area.y} + edge_margin;
    const int64_t right = int64_t{work_area.x} + work_area.width - outer_size.width - edge_margin;
    const int64_t bottom =
        int64_t{work_area.y} + work_area.height - outer_size.height - edge_margin;
    return Point{saturate(std::max(right, left)), saturate(std::max(bottom, top))};
}

std::optional<Point> parse_position(std::string_view text) {
    std::u32string decoded;
    if (!decode_utf8(text, decoded)) return std::nullopt;

    std::u32string_view view = decoded;
    while (!view.empty() && is_unicode_white_space(view.front())) view.remove_prefix(1);
    while (!view.empty() && is_unicode_white_space(view.back())) view.remove_suffix(1);

    const size_t comma = view.find(U',');
    if (comma == std::u32string_view::npos) return std::nullopt;
    const auto first = view.substr(0, comma);
    const auto second = view.substr(comma + 1);
    if (second.find(U',') != std::u32string_view::npos) return std::nullopt;

    const auto x = parse_coordinate(first);
    const auto y = parse_coordinate(second);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

static Result<Monitor> widget_monitor(AppContext& context, Window& widget) {
    auto current = widget.current_monitor();
    if (!current) return fail(current.error());
    if (current->has_value()) return **current;

    auto primary = context.shell.primary_monitor();
    if (!primary || !primary->has_value()) return fail(no_monitor_available);
    return **primary;
}

Result<Rect> find_widget_monitor(AppContext& context, Window& widget) {
    auto monitor = widget_monitor(context, widget);
    if (!monitor) return fail(monitor.error());
    return monitor->work_area;
}

std::optional<Monitor> monitor_containing(const std::vector<Monitor>& monitors, Point point) {
    for (const Monitor& monitor : monitors) {
        const Rect& b = monitor.bounds;
        if (point.x >= b.x && int64_t{point.x} < int64_t{b.x} + b.width && point.y >= b.y &&
            int64_t{point.y} < int64_t{b.y} + b.height) {
            return monitor;
        }
    }
    return std::nullopt;
}

Status save_widget_position(AppContext& context, Point position) {
    auto folder = resolve_app_folder(context);
    if (!folder) return fail(folder.error());
    return write_position_file(*folder, position);
}

Status set_widget_size(AppContext& context, uint32_t width, uint32_t height) {
    Window* widget = widget_window(context);
    if (!widget) return fail(main_window_missing);

    const uint32_t limited_width = std::clamp(width, min_widget_width, max_widget_width);
    const uint32_t limited_height = std::clamp(height, min_widget_height, max_widget_height);

    StoredSettings stored = read_settings(context);
    const AppSettings before = stored.record.settings;
    AppSettings settings = before;
    settings.widgetWidth = limited_width;
    settings.widgetHeight = limited_height;
    // The name follows what was asked for, so a clamped oversize request is
    // "custom" even if it happens to land on a preset's size.
    settings.widgetSizePreset = size_preset_name(width, height);
    // The window system may apply the new size after this call returns: the
    // outer size to place by is worked out here, and the dock read before.
    std::optional<Size> new_outer;
    if (auto scale = widget->scale_factor(); scale && *scale > 0) {
        new_outer = Size{saturate(std::llround(limited_width * *scale)),
                         saturate(std::llround(limited_height * *scale))};
    }
    const std::optional<Point> dock =
        new_outer ? docked_place(context, *widget, *new_outer) : std::nullopt;
    // Stored first, so that a refused resize can take the record back.
    if (auto written = store_settings(context, stored, settings); !written)
        return fail(written.error());
    if (auto resized = widget->set_size(limited_width, limited_height); !resized) {
        (void)store_settings(context, stored, before);
        return fail(resized.error());
    }

    (void)context.shell.broadcast(settings_changed_event, settings_to_json(settings));
    // Brings the resized widget back inside its allowed area, docked at the
    // same margins if it was; a failure here does not undo the size change
    // the caller asked for.
    (void)place_widget(context, stored, *widget, dock, new_outer);
    return {};
}

Status set_widget_always_on_top(AppContext& context, bool always_on_top) {
    Window* widget = widget_window(context);
    if (!widget) return fail(main_window_missing);

    StoredSettings stored = read_settings(context);
    const AppSettings before = stored.record.settings;
    AppSettings settings = before;
    settings.alwaysOnTop = always_on_top;
    // Stored first, so that a refused window change can take the record back.
    if (auto written = store_settings(context, stored, settings); !written)
        return fail(written.error());
    if (auto set = widget->set_always_on_top(always_on_top); !set) {
        (void)store_settings(context, stored, before);
        return fail(set.error());
    }

    (void)context.shell.broadcast(settings_changed_event, settings_to_json(settings));
    return {};
}

Status restore_widget_position(AppContext& context) {
    return restore_widget_position_from(context, read_settings(context));
}

Status restore_widget_position_from(AppContext& context, const StoredSettings& stored) {
    Window* widget = widget_window(context);
    if (!widget) return fail(main_window_missing);

    const AppSettings& settings = stored.record.settings;
    // A size stored by an earlier version may lie outside the limits; it
    // would make the widget unusable, so it is left alone here.
    if (within_limits(settings.widgetWidth, settings.widgetHeight)) {
        (void)widget->set_size(settings.widgetWidth, settings.widgetHeight);
    }
    (void)widget->set_always_on_top(settings.alwaysOnTop);
    return place_widget(context, stored, *widget);
}

namespace {

// Moves the widget to its remembered place, or home, within the allowed area
// of its monitor for its current size, and remembers where it went.
std::optional<Point> docked_place(AppContext& context, Window& widget, Size new_size) {
    if (!context.shell.can_place_windows()) return std::nullopt;
    auto monitor = widget_monitor(context, widget);
    auto position = widget.outer_position();
    auto outer = widget.outer_size();
    if (!monitor || !position || !outer) return std::nullopt;
    const Rect& area = monitor->work_area;
    const Point home = home_position(area, *outer);
    const bool right = position->x == home.x;
    const bool bottom = position->y == home.y;
    if (!right && !bottom) return std::nullopt;
    const Point new_home = home_position(area, new_size);
    return Point{right ? new_home.x : position->x, bottom ? new_home.y : position->y};
}

Status place_widget(AppContext& context, const StoredSettings& stored, Window& widget_ref,
                    std::optional<Point> docked, std::optional<Size> new_size) {
    Window* widget = &widget_ref;
    // A native Wayland client cannot place itself: nothing is moved, and the
    // remembered place stays as it was for a session that can.
    if (!context.shell.can_place_windows()) return {};

    auto current = widget_monitor(context, *widget);
    if (!current) return fail(current.error());
    // A resize knows the size it just asked for; the window system is asked
    // only when there is none (one query less on every resize step).
    if (!new_size) {
        auto outer = widget->outer_size();
        if (!outer) return fail(outer.error());
        new_size = *outer;
    }

    const std::optional<std::string> position_text = read_position_text(stored.folder);
    const std::optional<Point> remembered = docked          ? docked
                                            : position_text ? parse_position(*position_text)
                                                            : std::nullopt;
    // The remembered place keeps its monitor: a new window opens on the
    // primary one, and clamping into that would lose every place on another
    // monitor. Only a place on no monitor (one since removed) is brought onto
    // the widget's current monitor.
    Monitor monitor = *current;
    if (remembered) {
        if (auto all = context.shell.monitors()) {
            if (auto containing = monitor_containing(*all, *remembered)) monitor = *containing;
        }
    }
    Size size = *new_size;
    if (monitor.scale != current->scale && current->scale > 0) {
        // The window keeps its logical size on a monitor of another scale.
        const double ratio = monitor.scale / current->scale;
        size = Size{saturate(std::llround(size.width * ratio)),
                    saturate(std::llround(size.height * ratio))};
    }

    const Rect& area = monitor.work_area;
    const Point home = home_position(area, size);

    Point position = home;
    if (docked) {
        // Docked by the person (a snap to the top-right corner included).
        position = *docked;
    } else if (remembered) {
        const bool in_top_right_band =
            int64_t{remembered->x} >= int64_t{home.x} - top_right_band_width &&
            int64_t{remembered->y} <= int64_t{area.y} + top_right_band_height;
        if (!in_top_right_band) position = *remembered;
    }

    const int64_t min_x = int64_t{area.x} + edge_margin;
    const int64_t min_y = int64_t{area.y} + edge_margin;
    // home_position never lies above or left of the margin, so the ranges are
    // never empty.
    position.x = saturate(std::clamp<int64_t>(position.x, min_x, std::max<int64_t>(home.x, min_x)));
    position.y = saturate(std::clamp<int64_t>(position.y, min_y, std::max<int64_t>(home.y, min_y)));

    return move_and_save(
        stored, *widget, position,
        position_text ? std::optional<std::string_view>(*position_text) : std::nullopt);
}

}  // namespace

Status reset_widget_position(AppContext& context) {
    Window* widget = widget_window(context);
    if (!widget) return fail(main_window_missing);
    if (!context.shell.can_place_windows()) return fail(placement_unsupported);

    auto work_area = find_widget_monitor(context, *widget);
    if (!work_area) return fail(work_area.error());
    auto outer = widget->outer_size();
    if (!outer) return fail(outer.error());

    return move_and_save(context, *widget, home_position(*work_area, *outer));
}

Status snap_widget(AppContext& context) {
    Window* widget = widget_window(context);
    if (!widget) return fail(main_window_missing);
    if (!context.shell.can_place_windows()) return fail(placement_unsupported);

    auto work_area = find_widget_monitor(context, *widget);
    if (!work_area) return fail(work_area.error());
    auto position = widget->outer_position();
    if (!position) return fail(position.error());
    auto outer = widget->outer_size();
    if (!outer) return fail(outer.error());

    const Rect& area = *work_area;
    const Point home = home_position(area, *outer);

    // Centres in whole pixels; integer division truncates toward zero, which
    // is the rounding wanted even on monitors left of or above the primary.
    const int64_t widget_centre_x = int64_t{position->x} + outer->width / 2;
    const int64_t widget_centre_y = int64_t{position->y} + outer->height / 2;
    const int64_t area_centre_x = int64_t{area.x} + area.width / 2;
    const int64_t area_centre_y = int64_t{area.y} + area.height / 2;

    // A widget exactly on the centre goes to the far edge (right, down).
    const Point target{
        widget_centre_x < area_centre_x ? saturate(int64_t{area.x} + edge_margin) : home.x,
        widget_centre_y < area_centre_y ? saturate(int64_t{area.y} + edge_margin) : home.y,
    };
    return move_and_save(context, *widget, target);
}

Status remember_widget_position(AppContext& context) {
    Window* widget = widget_window(context);
    if (!widget) return fail(main_window_missing);
    // A native Wayland client does not know where it is; the remembered
    // place stays for a session that can use it.
    if (!context.shell.can_place_windows()) return fail(placement_unsupported);
    auto position = widget->outer_position();
    if (!position) return fail(position.error());
    return save_widget_position(context, *position);
}

}  // namespace kelvora
