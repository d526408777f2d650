// The command interface: named commands with JSON arguments (the thirteen the
// pages were built with, the calendar's holiday export and the notice of a
// preferences file read as broken).
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/context.h"

namespace kelvora {

using CommandAnswer = std::function<void(Result<nlohmann::ordered_json>)>;

// Checks the arguments by the argument rules, then runs the command, and
// gives `answer` its result, at once or, for a command that waits on the
// person (save_calendar_file's dialog), once that is done. `args_json` is the
// page's argument object as JSON text (empty means none). Rejections name the
// command, the key and the reason.
void start_command(AppContext& context, const std::string& name, const std::string& args_json,
                   Window* sender, CommandAnswer answer);

// start_command for a caller that wants the answer now: a command still
// waiting when it returns is reported as a failure.
Result<nlohmann::ordered_json> run_command(AppContext& context, const std::string& name,
                                           const std::string& args_json, Window* sender);

// Whether the command writes a file and nothing else a caller waits on, so
// that when calls come faster than the disk takes them, the newest call may
// take the place of waiting ones (its callers all get its answer).
bool command_writes(const std::string& name);

// Reads the arguments of a call as start_command would, without running it:
// the rejection start_command would give, or success. The shell answers a
// broken write at once rather than letting it take another's place.
Status check_command_args(const std::string& name, const std::string& args_json);

}  // namespace kelvora
