// The settings store: "app-settings.json" in the application data folder.
#pragma once

#include "app/context.h"
#include "app/settings.h"

namespace kelvora {

inline constexpr const char* settings_file_name = "app-settings.json";

Result<std::filesystem::path> resolve_app_folder(AppContext& context);
// Never fails: a missing or broken file means the default record; the live
// login-item state replaces `autostart` whenever it can be read.
AppSettings load_settings(AppContext& context);
// Replaces the file whole (atomically: temporary file + rename).
Status write_settings(AppContext& context, const AppSettings& settings);

AppSettings get_app_settings(AppContext& context);
// Login item, widget window, file, then the "settings-changed" broadcast.
Status save_app_settings(AppContext& context, const AppSettings& settings);

}  // namespace kelvora
