#include "app/settings_store.h"

#include <fstream>
#include <iterator>
#include <string>

#include "app/config.h"
#include "platform/atomic_file.h"
#include "platform/small_file.h"

namespace kelvora {

Result<std::filesystem::path> resolve_app_folder(AppContext& context) {
    if (!context.app_folder) return fail("The application data folder is not available");
    return context.app_folder();
}

AppSettings load_settings(AppContext& context) {
    AppSettings settings;
    if (auto folder = resolve_app_folder(context)) {
        // Anything but a small regular file reads as broken: the default record.
        const SmallFile file =
            read_small_file(folder.value() / settings_file_name, max_settings_file_bytes);
        if (file.kind == SmallFile::Kind::text) {
            if (auto parsed = parse_settings(file.text)) settings = parsed.value();
        }
    }
    if (auto registered = context.autostart.is_registered())
        settings.autostart = registered.value();
    return settings;
}

namespace {

// Whether the file under the name holds something the user may have chosen
// that the next write would lose: a file read as broken (a record of another
// version, a hand edit gone wrong, one too large or unreadable), or a record
// with keys this version does not know.
bool holds_choices_a_write_would_lose(const std::filesystem::path& path) {
    const SmallFile file = read_small_file(path, max_settings_file_bytes);
    switch (file.kind) {
        case SmallFile::Kind::missing: return false;
        case SmallFile::Kind::text: break;
        case SmallFile::Kind::unusable:
        case SmallFile::Kind::error: {
            // Only a regular file can hold choices; a FIFO or device cannot.
            std::error_code ec;
            return std::filesystem::is_regular_file(path, ec);
        }
    }
    if (!parse_settings(file.text)) return true;
    const auto object = nlohmann::json::parse(file.text, nullptr, false);
    if (!object.is_object()) return true;
    for (const auto& [key, value] : object.items()) {
        (void)value;
        if (!settings_to_json(AppSettings{}).contains(key)) return true;
    }
    return false;
}

}  // namespace

Status write_settings(AppContext& context, const AppSettings& settings) {
    auto folder = resolve_app_folder(context);
    if (!folder) return fail(folder.error());
    const std::string content = serialize_settings(settings);
    // The reader would take a larger file for a broken one.
    if (content.size() > max_settings_file_bytes)
        return fail("The preferences record is too large to store (over " +
                    std::to_string(max_settings_file_bytes / 1024) + " KiB)");
    const std::filesystem::path path = folder.value() / settings_file_name;
    if (holds_choices_a_write_would_lose(path)) {
        // Kept beside, whole and unchanged, before the new record replaces it;
        // a later rejected file takes the place of an earlier one.
        // The earlier copy goes first: a rename onto an existing file fails
        // on some systems.
        std::error_code ec;
        std::filesystem::remove(folder.value() / rejected_settings_file_name, ec);
        std::filesystem::rename(path, folder.value() / rejected_settings_file_name, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return fail("Cannot keep the unreadable preferences file aside: " + ec.message());
    }
    return platform::replace_file_atomically(path, content);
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
