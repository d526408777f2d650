#include "app/config.h"

#include <stdexcept>

#include "app/widget_size.h"

namespace kelvora::config {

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

        WindowDefinition settings;
        settings.label = settings_label;
        settings.page = "settings.html";
        settings.title = "Kelvora - Settings & Information";
        settings.width = 880;
        settings.height = 640;
        settings.min_size = Size{680, 500};
        settings.centered = true;
        settings.visible = false;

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
