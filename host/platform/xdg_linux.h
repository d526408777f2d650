// The XDG base folder for per-user configuration, shared by the application
// data folder and the autostart entry.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace kelvora::platform {

// $XDG_CONFIG_HOME when it is set to an absolute path, else ~/.config (the
// home folder from $HOME, else from the user database). Read afresh on every
// call; nothing is created.
Result<std::filesystem::path> xdg_config_home();

}  // namespace kelvora::platform
