// The command interface: named commands with JSON arguments (the thirteen the
// pages were built with, the calendar's holiday export and the notice of a
// preferences file read as broken).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/context.h"

namespace kelvora {

// Checks the arguments by the argument rules, then runs the command.
// `args_json` is the page's argument object as JSON text (empty means none).
// Rejections name the command, the key and the reason.
Result<nlohmann::ordered_json> run_command(AppContext& context, const std::string& name,
                                           const std::string& args_json, Window* sender);

// Reads the arguments of a set_widget_size call as run_command would, without
// running it: the rejection run_command would give, or success. The shell
// uses it to answer a call that a later size replaced before it ran.
Status check_widget_size_args(const std::string& args_json);

// Close request of a window: true lets the close go ahead.
bool handle_close_request(AppContext& context, Window& window);

}  // namespace kelvora
