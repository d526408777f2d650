#include "app/config.h"

#include <stdexcept>

namespace kelvora::config {

const std::vector<WindowDefinition>& window_definitions() {
    static const std::vector<WindowDefinition> definitions = [] {
        WindowDefinition main;
        main.label = main_label;
        main.page = "index.html";
        main.title = "Kelvora";
        main.width = 254;
        main.height = 70;
        main.min_size = Size{200, 54};
        main.max_size = Size{450, 140};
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
