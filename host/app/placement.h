// Size and place of the widget window ("main").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/settings_store.h"
#include "app/widget_size.h"

namespace kelvora {

inline constexpr const char* position_file_name = "widget-position.txt";
inline constexpr const char* main_window_missing = "Main widget window not found";
inline constexpr const char* no_monitor_available = "No monitor available";
inline constexpr const char* placement_unsupported =
    "This window system does not let programs place their windows";

inline constexpr int32_t edge_margin = 12;  // physical pixels, never scaled

Status set_widget_size(AppContext& context, uint32_t width, uint32_t height);
Status set_widget_always_on_top(AppContext& context, bool always_on_top);
Status restore_widget_position(AppContext& context);
// The same with preferences the caller has just read.
Status restore_widget_position_from(AppContext& context, const StoredSettings& stored);
Status reset_widget_position(AppContext& context);
Status snap_widget(AppContext& context);
// Remembers where the widget is now, as a drag without a snap leaves it; the
// next restore applies the monitor rules to it.
Status remember_widget_position(AppContext& context);

Status save_widget_position(AppContext& context, Point position);
Result<Rect> find_widget_monitor(AppContext& context, Window& widget);
// The monitor whose whole rectangle contains `point`, if any.
std::optional<Monitor> monitor_containing(const std::vector<Monitor>& monitors, Point point);

// Home position: 12 px in from the right and bottom of the work area, held at
// least 12 px from its left and top.
Point home_position(const Rect& work_area, Size outer_size);
// Reads the position file's text: "x,y", signed 32-bit decimal, optional sign,
// surrounding Unicode white space allowed, nothing else.
std::optional<Point> parse_position(std::string_view text);
// Name of the size choice for a requested pair ("compact", "standard",
// "expanded" or "custom").
const char* size_preset_name(uint32_t width, uint32_t height);

}  // namespace kelvora
