#include "app/config.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/widget_size.h"

namespace kelvora::config {

std::chrono::milliseconds hidden_page_release_period() {
    // Long enough that a window closed and opened again within a task keeps
    // its page; short enough that a window looked at once a day does not hold
    // it all day.
    constexpr std::chrono::milliseconds standard = std::chrono::minutes(10);
    const char* text = std::getenv(release_period_variable);
    if (text == nullptr || *text == '\0') return standard;
    long long ms = 0;
    const char* end = text + std::strlen(text);
    auto [rest, error] = std::from_chars(text, end, ms);
    if (error != std::errc() || rest != end || ms < 0) return standard;
    return std::chrono::milliseconds(ms);
}

const std::vector<WindowDefinition>& window_definitions() {
    static const std::vector<WindowDefinition> definitions = [] {
        WindowDefinition main;
        main.label = main_label;
        main.page = "index.html";
        main.title = "Kelvora";
        main.width = static_cast<int>(standard_preset.width);
        main.height = static_cast<int>(standard_preset.height);
        main.min_size =
            Size{static_cast<int32_t>(min_widget_width), static_cast<int32_t>(min_widget_height)};
        main.max_size =
            Size{static_cast<int32_t>(max_widget_width), static_cast<int32_t>(max_widget_height)};
        main.centered = false;
        main.visible = true;
        main.decorations = false;
        main.transparent = true;
        main.always_on_top = true;
        main.skip_taskbar = true;

        WindowDefinition calendar;
        calendar.label = calendar_label;
        calendar.page = "calendar.html";
        calendar.title = "Kelvora - Calendar";
        calendar.width = 680;
        calendar.height = 740;
        calendar.min_size = Size{560, 620};
        calendar.centered = true;
        calendar.visible = false;
        calendar.release_page_after = hidden_page_release_period();

        WindowDefinition settings;
        settings.label = settings_label;
        settings.page = "settings.html";
        settings.title = "Kelvora - Settings & Information";
        settings.width = 880;
        settings.height = 640;
        settings.min_size = Size{680, 500};
        settings.centered = true;
        settings.visible = false;
        settings.release_page_after = hidden_page_release_period();

        return std::vector<WindowDefinition>{main, calendar, settings};
    }();
    return definitions;
}

const WindowDefinition& window_definition(const std::string& label) {
    for (const auto& definition : window_definitions()) {
        if (definition.label == label) return definition;
    }
    throw std::out_of_range("no window definition for " + label);
}

}  // namespace kelvora::config
