#include "app/settings_store.h"

#include <fstream>
#include <iterator>
#include <string>

#include "app/config.h"
#include "platform/atomic_file.h"

namespace kelvora {

Result<std::filesystem::path> resolve_app_folder(AppContext& context) {
    if (!context.app_folder) return fail("The application data folder is not available");
    return context.app_folder();
}

AppSettings load_settings(AppContext& context) {
    AppSettings settings;
    if (auto folder = resolve_app_folder(context)) {
        std::ifstream in(folder.value() / settings_file_name, std::ios::binary);
        if (in) {
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A read error midway leaves a partial text, which then fails to
            // parse; either way the default record stands.
            if (!in.bad()) {
                if (auto parsed = parse_settings(text)) settings = parsed.value();
            }
        }
    }
    if (auto registered = context.autostart.is_registered()) settings.autostart = registered.value();
    return settings;
}

Status write_settings(AppContext& context, const AppSettings& settings) {
    auto folder = resolve_app_folder(context);
    if (!folder) return fail(folder.error());
    return platform::replace_file_atomically(folder.value() / settings_file_name, serialize_settings(settings));
}

AppSettings get_app_settings(AppContext& context) { return load_settings(context); }

Status save_app_settings(AppContext& context, const AppSettings& settings) {
    auto registered = context.autostart.is_registered();
    const bool is_registered = registered.ok() && registered.value();
    if (settings.autostart != is_registered) {
        // Ignored on failure: the record keeps the requested value and the
        // next load reports the live state.
        (void)(settings.autostart ? context.autostart.register_item()
                                  : context.autostart.unregister_item());
    }

    if (Window* widget = context.shell.find_window(config::main_label)) {
        // Exactly as received: the size limits belong to set_widget_size.
        (void)widget->set_always_on_top(settings.alwaysOnTop);
        (void)widget->set_size(settings.widgetWidth, settings.widgetHeight);
    }

    if (Status written = write_settings(context, settings); !written) return written;

    (void)context.shell.broadcast("settings-changed", settings_to_json(settings));
    return {};
}

}  // namespace kelvora
