#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"

namespace kelvora {
namespace {

// A full record with `widgetWidth` and `alwaysOnTop` replaceable, for tables
// that vary one value.
std::string record(const std::string& width = "254", const std::string& on_top = "true",
                   const std::string& extra = "") {
    return "{\"autostart\": false, \"alwaysOnTop\": " + on_top +
           ", \"autoSnap\": true, \"closeToTray\": true, \"widgetSizePreset\": \"standard\", "
           "\"widgetWidth\": " +
           width +
           ", \"widgetHeight\": 70, \"widgetTheme\": \"glass\", "
           "\"showResizeGrip\": true, \"showTithiPill\": true, \"showEnglishDate\": true, "
           "\"showWeekday\": true, \"highlightHolidays\": true, \"showGridTithi\": true" +
           extra + ", \"showHighlightsRibbon\": true}";
}

std::string replaced(std::string text, const std::string& part, const std::string& by) {
    auto at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return text.replace(at, part.size(), by);
}

std::string without(const std::string& text, const std::string& part) {
    return replaced(text, part, "");
}

struct Case {
    const char* name;
    std::string text;
    const char* failure;  // part of the failure text, or nullptr when accepted
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string deep_nesting(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

class RecordRules : public ::testing::TestWithParam<Case> {};

TEST_P(RecordRules, AcceptsOrRejects) {
    const Case& c = GetParam();
    auto parsed = parse_settings(c.text);
    if (!c.failure) {
        ASSERT_TRUE(parsed.ok()) << parsed.error();
    } else {
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error().find(c.failure), std::string::npos) << parsed.error();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordRules,
    ::testing::Values(
        Case{"default_record", record(), nullptr},
        Case{"largest_width", record("4294967295"), nullptr},
        Case{"zero_width", record("0"), nullptr},
        Case{"extra_key", record("254", "true", ", \"color\": [1, {\"a\": 2}]"), nullptr},
        Case{"extra_key_any_value", record("254", "true", ", \"x\": -1.5e3, \"y\": null"), nullptr},
        Case{"empty_preset", replaced(record(), "\"standard\"", "\"\""), nullptr},
        Case{"whitespace_around", " \t\r\n" + record() + "\n\r\t ", nullptr},
        Case{"deep_nesting_under_unknown_key",
             record("254", "true", ", \"deep\": " + deep_nesting(10000)), nullptr},
        Case{"duplicate_inside_unknown_value",
             record("254", "true", ", \"o\": {\"a\": 1, \"a\": 2}"), nullptr},
        Case{"missing_key", without(record(), ", \"showHighlightsRibbon\": true"),
             "missing key `showHighlightsRibbon`"},
        Case{"duplicate_key", record("254", "true", ", \"autoSnap\": false"),
             "key `autoSnap` given twice"},
        Case{"duplicate_unknown_key", record("254", "true", ", \"x\": 1, \"x\": 1"),
             "key `x` given twice"},
        Case{"width_254_0", record("254.0"), "`widgetWidth`: expected a whole number"},
        Case{"width_exponent", record("1e2"), "got 1e2"},
        Case{"width_minus_one", record("-1"), "got -1"},
        Case{"width_minus_zero", record("-0"), "got -0"},
        Case{"width_33_bits", record("4294967296"), "got 4294967296"},
        Case{"width_beyond_64_bits", record("18446744073709551616"), "`widgetWidth`"},
        Case{"width_as_string", record("\"254\""), "`widgetWidth`"},
        Case{"boolean_as_one", record("254", "1"), "`alwaysOnTop`: expected true or false, got 1"},
        Case{"boolean_as_null", record("254", "null"), "`alwaysOnTop`"},
        Case{"boolean_as_string", record("254", "\"true\""), "`alwaysOnTop`"},
        Case{"preset_as_null", replaced(record(), "\"standard\"", "null"),
             "`widgetSizePreset`: expected a string"},
        Case{"not_an_object", "[" + record() + "]", "expected a JSON object"},
        Case{"leading_bom", "\xEF\xBB\xBF" + record(), "byte-order mark"},
        Case{"trailing_garbage", record() + " x", "parse error"},
        Case{"second_object", record() + record(), "parse error"},
        Case{"trailing_nul", record() + std::string(1, '\0') + "x", "NUL"},
        Case{"invalid_utf8_in_string", replaced(record(), "glass", "gl\xC3\x28ss"), "parse error"},
        Case{"empty_text", "", "parse error"},
        Case{"truncated", record().substr(0, 40), "parse error"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RecordRules, TakesEveryFieldFromTheText) {
    const std::string text =
        "{\"showHighlightsRibbon\": false, \"showGridTithi\": false, \"highlightHolidays\": false,"
        "\"showWeekday\": false, \"showEnglishDate\": false, \"showTithiPill\": false,"
        "\"showResizeGrip\": false, \"widgetTheme\": \"d\\u00e4rk \\\"x\\\"\", \"widgetHeight\": "
        "4294967295,"
        "\"widgetWidth\": 1000, \"widgetSizePreset\": \"\", \"closeToTray\": false,"
        "\"autoSnap\": false, \"alwaysOnTop\": false, \"autostart\": true}";
    auto parsed = parse_settings(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    AppSettings expected{true,  false, false, false, "",    1000,  4294967295u, "d\u00e4rk \"x\"",
                         false, false, false, false, false, false, false};
    EXPECT_EQ(parsed.value(), expected);
}

TEST(FileLayout, IsExact) {
    AppSettings settings;
    settings.widgetTheme = "a\"b\\c\n\x01\x7F\u00e9\u0928";
    settings.widgetWidth = 4294967295u;
    settings.textScale = 1.15;
    const std::string expected =
        "{\n"
        "  \"version\": 3,\n"
        "  \"autostart\": false,\n"
        "  \"alwaysOnTop\": true,\n"
        "  \"autoSnap\": true,\n"
        "  \"closeToTray\": true,\n"
        "  \"widgetSizePreset\": \"standard\",\n"
        "  \"widgetWidth\": 4294967295,\n"
        "  \"widgetHeight\": 70,\n"
        "  \"widgetTheme\": \"a\\\"b\\\\c\\n\\u0001\x7F\u00e9\u0928\",\n"
        "  \"showResizeGrip\": true,\n"
        "  \"showTithiPill\": true,\n"
        "  \"showEnglishDate\": true,\n"
        "  \"showWeekday\": true,\n"
        "  \"highlightHolidays\": true,\n"
        "  \"showGridTithi\": true,\n"
        "  \"showHighlightsRibbon\": true,\n"
        "  \"language\": \"ne\",\n"
        "  \"colorScheme\": \"system\",\n"
        "  \"textScale\": 1.15,\n"
        "  \"trayShowsDate\": true,\n"
        "  \"todayIn\": \"local\",\n"
        "  \"remindHolidayEve\": false,\n"
        "  \"holidayEveTime\": \"18:00\"\n"
        "}";
    EXPECT_EQ(serialize_settings(settings), expected);

    auto reread = parse_settings(expected);
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ(reread.value(), settings);
}

TEST(JsonForm, HasEveryKeyInRecordOrder) {
    auto json = settings_to_json(AppSettings{});
    std::string keys;
    for (const auto& [key, value] : json.items()) keys += key + " ";
    EXPECT_EQ(
        keys,
        "autostart alwaysOnTop autoSnap closeToTray widgetSizePreset widgetWidth widgetHeight "
        "widgetTheme showResizeGrip showTithiPill showEnglishDate showWeekday "
        "highlightHolidays showGridTithi showHighlightsRibbon language colorScheme textScale "
        "trayShowsDate todayIn remindHolidayEve holidayEveTime ");
    EXPECT_EQ(json["textScale"], 1.0);
    EXPECT_EQ(json["language"], "ne");
    EXPECT_EQ(json["widgetWidth"], 254);
    EXPECT_EQ(json["widgetTheme"], "glass");
}

}  // namespace
}  // namespace kelvora
