// The pages keep their own copies of the widget's size choices and limits
// (web/main.js for the resize grip, web/settings.js for the size buttons and
// the default record); these must say what host/app/widget_size.h says.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "app/settings.h"
#include "app/widget_size.h"

namespace kelvora {
namespace {

std::string page(const std::string& name) {
    std::ifstream in(std::string(KELVORA_SOURCE_DIR) + "/web/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The numbers of `name = { key: n, ... }` in a page, by key.
std::map<std::string, uint32_t> object_of(const std::string& text, const std::string& name) {
    std::smatch found;
    const std::regex object(name + R"(\s*[=:]\s*\{([^{}]*)\})");
    if (!std::regex_search(text, found, object)) {
        ADD_FAILURE() << name << " not found";
        return {};
    }
    std::map<std::string, uint32_t> values;
    const std::string body = found[1];
    const std::regex entry(R"((\w+)\s*:\s*(\d+))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry);
         it != std::sregex_iterator(); ++it)
        values[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2]));
    return values;
}

TEST(PageSizes, WidgetPageLimitsAndStandardSize) {
    const std::string main_js = page("main.js");
    EXPECT_EQ(object_of(main_js, "SIZE_LIMITS"),
              (std::map<std::string, uint32_t>{{"minWidth", min_widget_width},
                                               {"maxWidth", max_widget_width},
                                               {"minHeight", min_widget_height},
                                               {"maxHeight", max_widget_height}}));
    EXPECT_EQ(object_of(main_js, "STANDARD_SIZE"),
              (std::map<std::string, uint32_t>{{"width", standard_preset.width},
                                               {"height", standard_preset.height}}));
}

TEST(PageSizes, SettingsPagePresetsAndDefaults) {
    const std::string settings_js = page("settings.js");
    for (const SizePreset& preset : size_presets) {
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(
            object_of(settings_js, preset.name),
            (std::map<std::string, uint32_t>{{"width", preset.width}, {"height", preset.height}}));
    }
    // The page keeps no copy of the default record: it starts from the host's.
    EXPECT_NE(settings_js.find("page.defaultSettings()"), std::string::npos);
    EXPECT_EQ(settings_js.find("widgetWidth: 254"), std::string::npos);
}

}  // namespace
}  // namespace kelvora
