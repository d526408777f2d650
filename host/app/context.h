// What every piece of host logic works with: the window shell, the login item
// and the application data folder. No preferences are kept in memory; the
// files in the folder are the single source of truth.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/prompt_gate.h"
#include "app/reminders.h"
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
    std::string reported_file;             // what was read, its size and reason
    std::string reported_personal_events;  // why the personal days were not read
};

struct AppContext {
    Shell& shell;
    platform::Autostart& autostart;
    AppFolderResolver app_folder;
    SettingsNotices notices = {};
    // The widget's context menu asks for a press before every menu but the
    // first: a right-click or the menu key always is one.
    PromptGate context_menu = PromptGate(std::nullopt);
    // A cancelled export's dialog does not come straight back: within two
    // seconds only a press of the person's opens it again.
    PromptGate export_dialog = PromptGate(std::chrono::seconds(2));
    // The clock of the quiet spells; tests set their own.
    std::function<PromptGate::Clock::time_point()> now = PromptGate::Clock::now;
    ReminderState reminders = {};
};

}  // namespace kelvora
