#include "app/settings_store.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/config.h"
#include "app/look.h"
#include "app/settings_record.h"
#include "platform/atomic_file.h"
#include "platform/small_file.h"

namespace kelvora {

namespace {

// The theme names the pages draw. A newer version may know more; its names
// stay in the file and are answered unchanged, but are not chosen here.
constexpr std::array<const char*, 3> widget_themes{"glass", "dark", "flat"};

// Says once that the file was read as broken, where it is and where it goes.
void report_broken_file(AppContext& context, const std::filesystem::path& folder,
                        const std::string& reason, std::size_t size) {
    const std::string signature = reason + "\n" + std::to_string(size);
    if (context.notices.reported_file == signature) return;
    context.notices.reported_file = signature;
    const std::string text = "Your preferences could not be read (" + reason +
                             "), so Kelvora uses its defaults. The file " +
                             (folder / settings_file_name).string() + " is kept as " +
                             rejected_settings_file_name + " when a preference is next changed.";
    context.notices.pending = text;
    // Pages already open hear it now; the widget also asks at its start.
    (void)context.shell.broadcast("settings-notice", nlohmann::ordered_json(text));
}

bool is_clock_time(const std::string& text) {
    auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
        return false;
    return (text[0] - '0') * 10 + (text[1] - '0') <= 23 && text[3] <= '5';
}

std::string size_text(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

Result<std::filesystem::path> resolve_app_folder(AppContext& context) {
    if (!context.app_folder) return fail("The application data folder is not available");
    return context.app_folder();
}

StoredSettings read_settings(AppContext& context) {
    StoredSettings stored;
    if (auto folder = resolve_app_folder(context)) {
        stored.folder = folder.value();
        const std::filesystem::path path = *stored.folder / settings_file_name;
        // Anything but a small regular file reads as broken: the default record.
        const SmallFile file = read_small_file(path, max_settings_file_bytes);
        std::optional<std::string> broken;
        switch (file.kind) {
            case SmallFile::Kind::missing: break;
            case SmallFile::Kind::text:
                if (auto parsed = parse_settings_record(file.text)) {
                    stored.record = std::move(parsed).value();
                    stored.file_text = file.text;
                } else {
                    broken = parsed.error();
                }
                break;
            case SmallFile::Kind::unusable:
            case SmallFile::Kind::error: {
                // Only a regular file can hold choices; a FIFO or device cannot.
                std::error_code ec;
                if (!std::filesystem::is_regular_file(path, ec)) break;
                broken = file.kind == SmallFile::Kind::error
                             ? file.error
                             : "larger than " + size_text(max_settings_file_bytes);
                break;
            }
        }
        if (broken) {
            stored.keep_aside = true;
            report_broken_file(context, *stored.folder, *broken, file.text.size());
        } else {
            // A file that breaks again later is news again.
            context.notices.reported_file.clear();
        }
    } else {
        stored.folder_failure = folder.error();
    }
    if (auto registered = context.autostart.is_registered()) {
        stored.login_item = registered.value();
        stored.record.settings.autostart = registered.value();
    }
    return stored;
}

Status store_settings(AppContext& context, StoredSettings& stored, const AppSettings& settings) {
    (void)context;
    if (!stored.folder) return fail(preferences_file_failure + stored.folder_failure);
    SettingsRecord record{settings, stored.record.version, stored.record.unknown_keys};
    const std::string content = serialize_settings(record);
    // The reader would take a larger file for a broken one.
    if (content.size() > max_settings_file_bytes)
        return fail(std::string(preferences_file_failure) + "the record is too large (over " +
                    std::to_string(max_settings_file_bytes / 1024) + " KiB)");
    const std::filesystem::path& folder = *stored.folder;
    if (stored.keep_aside) {
        // Kept beside, whole and unchanged, before the new record replaces it;
        // a later rejected file takes the place of an earlier one.
        // The earlier copy goes first: a rename onto an existing file fails
        // on some systems.
        std::error_code ec;
        std::filesystem::remove(folder / rejected_settings_file_name, ec);
        std::filesystem::rename(folder / settings_file_name, folder / rejected_settings_file_name,
                                ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return fail(std::string(preferences_file_failure) +
                        "cannot keep the unreadable preferences file aside: " + ec.message());
        stored.keep_aside = false;
    }
    if (Status replaced = platform::replace_file_atomically(folder / settings_file_name, content,
                                                            stored.file_text);
        !replaced)
        return fail(preferences_file_failure + replaced.error());
    stored.file_text = content;
    // Written in this version from now on.
    record.version = std::max(record.version, settings_version);
    stored.record = std::move(record);
    return {};
}

AppSettings load_settings(AppContext& context) { return read_settings(context).record.settings; }

Status write_settings(AppContext& context, const AppSettings& settings) {
    StoredSettings stored = read_settings(context);
    return store_settings(context, stored, settings);
}

nlohmann::ordered_json page_constants() {
    return {{"defaultSettings", settings_to_json(AppSettings{})},
            {"settingsChangedEvent", settings_changed_event}};
}

AppSettings get_app_settings(AppContext& context) { return load_settings(context); }

std::optional<std::string> settings_problem(const AppSettings& settings,
                                            const AppSettings& stored) {
    const std::string refused = "The preferences were not saved: ";
    const bool same_size =
        settings.widgetWidth == stored.widgetWidth && settings.widgetHeight == stored.widgetHeight;
    if (!same_size &&
        (settings.widgetWidth < min_widget_width || settings.widgetWidth > max_widget_width ||
         settings.widgetHeight < min_widget_height || settings.widgetHeight > max_widget_height)) {
        return refused + "the widget size must be from " + std::to_string(min_widget_width) +
               " to " + std::to_string(max_widget_width) + " by " +
               std::to_string(min_widget_height) + " to " + std::to_string(max_widget_height) +
               ", not " + std::to_string(settings.widgetWidth) + " by " +
               std::to_string(settings.widgetHeight);
    }
    if (settings.widgetTheme != stored.widgetTheme &&
        std::find(widget_themes.begin(), widget_themes.end(), settings.widgetTheme) ==
            widget_themes.end()) {
        return refused + "`widgetTheme` must be \"glass\", \"dark\" or \"flat\", not " +
               detail::describe_string(settings.widgetTheme);
    }
    if (settings.holidayEveTime != stored.holidayEveTime && !is_clock_time(settings.holidayEveTime))
        return refused + "`holidayEveTime` must be a time \"HH:MM\" from 00:00 to 23:59, not " +
               detail::describe_string(settings.holidayEveTime);
    const bool same_choice = same_size && settings.widgetSizePreset == stored.widgetSizePreset;
    if (!same_choice && settings.widgetSizePreset != "custom") {
        const auto preset =
            std::find_if(size_presets.begin(), size_presets.end(),
                         [&](const SizePreset& p) { return settings.widgetSizePreset == p.name; });
        if (preset == size_presets.end())
            return refused +
                   "`widgetSizePreset` must be \"compact\", \"standard\", \"expanded\" or "
                   "\"custom\", not " +
                   detail::describe_string(settings.widgetSizePreset);
        if (settings.widgetWidth != preset->width || settings.widgetHeight != preset->height)
            return refused + "the size choice \"" + preset->name + "\" is " +
                   std::to_string(preset->width) + " by " + std::to_string(preset->height) +
                   ", not " + std::to_string(settings.widgetWidth) + " by " +
                   std::to_string(settings.widgetHeight);
    }
    return std::nullopt;
}

Status save_app_settings(AppContext& context, const AppSettings& settings) {
    StoredSettings stored = read_settings(context);
    if (auto problem = settings_problem(settings, stored.record.settings)) return fail(*problem);
    const AppSettings before = stored.record.settings;
    // A failed query counts as not registered.
    const bool was_registered = stored.login_item.value_or(false);

    // The file first: it is the step that can be undone for sure.
    if (Status written = store_settings(context, stored, settings); !written) return written;

    if (settings.autostart != was_registered) {
        Status switched = settings.autostart ? context.autostart.register_item()
                                             : context.autostart.unregister_item();
        if (!switched) {
            (void)store_settings(context, stored, before);
            // A switch that failed halfway may still have changed the item:
            // every page then hears the record with its real state.
            auto now = context.autostart.is_registered();
            if (now.ok() && now.value() != was_registered) {
                AppSettings actual = before;
                actual.autostart = now.value();
                (void)context.shell.broadcast(settings_changed_event, settings_to_json(actual));
            }
            return fail(login_item_failure + switched.error());
        }
    }

    if (Window* widget = context.shell.find_window(config::main_label)) {
        // The record is within the limits; what the window makes of it, it
        // shows, and the next restore applies it again.
        (void)widget->set_always_on_top(settings.alwaysOnTop);
        (void)widget->set_size(settings.widgetWidth, settings.widgetHeight);
    }

    apply_text_scale(context, settings);
    (void)context.shell.broadcast(settings_changed_event, settings_to_json(settings));
    return {};
}

std::optional<std::string> take_settings_notice(AppContext& context) {
    auto notice = std::move(context.notices.pending);
    context.notices.pending.reset();
    return notice;
}

}  // namespace kelvora
