// The settings store: "app-settings.json" in the application data folder.
#pragma once

#include <optional>
#include <string>

#include "app/context.h"
#include "app/settings.h"

namespace kelvora {

inline constexpr const char* settings_file_name = "app-settings.json";
// Where a settings file that a write would otherwise destroy is kept.
inline constexpr const char* rejected_settings_file_name = "app-settings.json.rejected";
// Larger files read as broken. The record is a few hundred bytes; names of
// themes and presets have no length limit, so the cap leaves room for
// megabytes of them while keeping a huge file out of memory.
inline constexpr std::size_t max_settings_file_bytes = 16 * 1024 * 1024;

// How a failure begins, so that a page can tell which part failed.
inline constexpr const char* preferences_file_failure = "Could not store the preferences: ";
inline constexpr const char* login_item_failure = "Could not change the login item: ";

// One reading of the preferences. A command reads them once and hands this
// to every step that needs them, so it reads and writes each file once.
struct StoredSettings {
    // The data folder, resolved once; on failure, why not.
    std::optional<std::filesystem::path> folder;
    std::string folder_failure;
    // `settings.autostart` is the live login-item state whenever it answered.
    SettingsRecord record;
    std::optional<bool> login_item;
    // A regular file read as broken: it is kept aside before a write replaces it.
    bool keep_aside = false;
    // The bytes of a file read as valid, so a write need not read it again.
    std::optional<std::string> file_text;
};

Result<std::filesystem::path> resolve_app_folder(AppContext& context);

// Never fails: a missing or broken file means the default record. A broken
// file is reported once through `context.notices`.
StoredSettings read_settings(AppContext& context);
// Replaces the file whole (atomically: temporary file + rename) with
// `settings` and the version and unknown keys of `stored`. A file read as
// broken is first moved aside to "app-settings.json.rejected". On success
// `stored` holds what the file now holds.
Status store_settings(AppContext& context, StoredSettings& stored, const AppSettings& settings);

// One read, for callers that need nothing else from it.
AppSettings load_settings(AppContext& context);
// One read (for the keys to keep) and one write.
Status write_settings(AppContext& context, const AppSettings& settings);

// The event that carries the record to every page after any change.
inline constexpr const char* settings_changed_event = "settings-changed";

// What every page is told before its scripts run: the preferences' defaults
// (the record a missing file reads as) and the settings event's name.
nlohmann::ordered_json page_constants();

AppSettings get_app_settings(AppContext& context);
// Checks the record against what the program can show, then the file, the
// login item, the widget window and the settings_changed_event broadcast. A
// failed step undoes the ones before it.
Status save_app_settings(AppContext& context, const AppSettings& settings);
// What save_app_settings refuses: a size outside the widget's limits, a
// theme or size choice the pages do not know, a size choice whose name does
// not match its size. A value equal to the stored one always passes, so a
// record of a newer version (a theme this one does not know) survives an
// unrelated change.
std::optional<std::string> settings_problem(const AppSettings& settings, const AppSettings& stored);

// The notice of a broken preferences file, once: the text, then nothing until
// another file is read as broken.
std::optional<std::string> take_settings_notice(AppContext& context);

}  // namespace kelvora
