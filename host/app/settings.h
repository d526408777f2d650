// The preferences record, its strict JSON rules and its file layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/widget_size.h"
#include "core/result.h"

namespace kelvora {

struct AppSettings {
    bool autostart = false;
    bool alwaysOnTop = true;
    bool autoSnap = true;
    bool closeToTray = true;
    std::string widgetSizePreset = standard_preset.name;
    uint32_t widgetWidth = standard_preset.width;
    uint32_t widgetHeight = standard_preset.height;
    std::string widgetTheme = "glass";
    bool showResizeGrip = true;
    bool showTithiPill = true;
    bool showEnglishDate = true;
    bool showWeekday = true;
    bool highlightHolidays = true;
    bool showGridTithi = true;
    bool showHighlightsRibbon = true;

    bool operator==(const AppSettings&) const = default;
};

// Parses one record by the record rules: one JSON object, all fifteen keys,
// no key twice, booleans only true/false, sizes whole numbers 0..4294967295
// written without fraction, exponent or sign, unknown keys skipped. Any JSON
// whitespace may surround the object; anything else after it, or a leading
// byte-order mark, makes the text invalid. The failure names the reason.
Result<AppSettings> parse_settings(std::string_view text);

// The file layout: "{" line, one "  \"key\": value" line per field in record
// order, "}" with no final line break.
std::string serialize_settings(const AppSettings& settings);

// The record as a JSON object with the fifteen keys in record order.
nlohmann::ordered_json settings_to_json(const AppSettings& settings);

}  // namespace kelvora
