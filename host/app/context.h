// What every piece of host logic works with: the window shell, the login item
// and the application data folder. No preferences are kept in memory; the
// files in the folder are the single source of truth.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/platform.h"
#include "core/shell.h"

namespace kelvora {

// Resolves (and creates) the application data folder.
using AppFolderResolver = std::function<Result<std::filesystem::path>()>;

// What the person has not been told yet about the preferences file, and the
// file it was about, so the same broken file is reported once.
struct SettingsNotices {
    std::optional<std::string> pending;
    std::string reported_file;  // what was read, its size and reason
};

struct AppContext {
    Shell& shell;
    platform::Autostart& autostart;
    AppFolderResolver app_folder;
    SettingsNotices notices = {};
};

}  // namespace kelvora
