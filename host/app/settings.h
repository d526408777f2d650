// The preferences record, its strict JSON rules and its file layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // Version 3: language and look. Text fields keep any string (a newer
    // version's choice); the pages read an unknown one as the default.
    std::string language = "ne";         // "ne" | "en"
    std::string colorScheme = "system";  // "system" | "light" | "dark"
    double textScale = 1.0;              // 1.0 | 1.15 | 1.3 | 1.5
    bool trayShowsDate = true;
    std::string todayIn = "local";  // "local" | "nepal"
    // Version 3 too: a reminder the evening before each public holiday, at this local time.
    bool remindHolidayEve = false;
    std::string holidayEveTime = "18:00";

    bool operator==(const AppSettings&) const = default;
};

// The version of the file this program writes. A file without "version" is
// version 1: the fifteen fields alone. Version 2 adds the key itself; version
// 3 the language and look (language, colorScheme, textScale, trayShowsDate,
// todayIn) and the holiday-eve reminder (remindHolidayEve, holidayEveTime). A
// field added later names the version it came with, and a file of an earlier
// version reads it at its default.
inline constexpr uint32_t settings_version = 3;

// The file's record: the fields, the version it was written in and the keys
// of a newer version, each kept as its key and value were written.
struct SettingsRecord {
    AppSettings settings;
    uint32_t version = settings_version;
    std::vector<std::pair<std::string, std::string>> unknown_keys;  // raw key, raw value

    bool operator==(const SettingsRecord&) const = default;
};

// Parses one record by the record rules: one JSON object, every field of its
// version, no key twice, booleans only true/false, sizes whole numbers
// 0..4294967295 written without fraction, exponent or sign; "version", when
// given, a whole number from 1; the text scale a number from 0.5 to 4. Any JSON whitespace may
// surround the object; anything else after it, or a leading byte-order mark, makes the text
// invalid. The failure names the reason.
Result<AppSettings> parse_settings(std::string_view text);
// The same, keeping the version and, byte for byte, the keys this version
// does not know.
Result<SettingsRecord> parse_settings_record(std::string_view text);

// The file layout: "{" line, the "  \"version\": N" line, one
// "  \"key\": value" line per field in record order, then the kept keys as
// they were written, "}" with no final line break. A file of a newer version
// keeps its number, so that version still reads its own keys from it.
std::string serialize_settings(const AppSettings& settings);
std::string serialize_settings(const SettingsRecord& record);

// The record as a JSON object with every field in record order.
nlohmann::ordered_json settings_to_json(const AppSettings& settings);

}  // namespace kelvora
