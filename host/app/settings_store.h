// The settings store: "app-settings.json" in the application data folder.
#pragma once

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

Result<std::filesystem::path> resolve_app_folder(AppContext& context);
// Never fails: a missing or broken file means the default record; the live
// login-item state replaces `autostart` whenever it can be read.
AppSettings load_settings(AppContext& context);
// Replaces the file whole (atomically: temporary file + rename). A file that
// loads would read as broken, or that holds keys this version drops, is first
// moved aside to "app-settings.json.rejected".
Status write_settings(AppContext& context, const AppSettings& settings);

AppSettings get_app_settings(AppContext& context);
// Login item, widget window, file, then the "settings-changed" broadcast.
Status save_app_settings(AppContext& context, const AppSettings& settings);

}  // namespace kelvora
