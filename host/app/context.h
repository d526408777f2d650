// What every piece of host logic works with: the window shell, the login item
// and the application data folder. No preferences are kept in memory; the
// files in the folder are the single source of truth.
#pragma once

#include <filesystem>
#include <functional>

#include "core/result.h"
#include "platform/platform.h"
#include "core/shell.h"

namespace kelvora {

// Resolves (and creates) the application data folder.
using AppFolderResolver = std::function<Result<std::filesystem::path>()>;

struct AppContext {
    Shell& shell;
    platform::Autostart& autostart;
    AppFolderResolver app_folder;
};

}  // namespace kelvora
