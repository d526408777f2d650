// The trace of failures: warnings and errors from every layer go to one sink,
// which the program points at a small file under the user's state folder
// (platform/log_file.h). Normal runs write nothing; the terminal stays quiet.
#pragma once

#include <functional>
#include <string_view>

namespace kelvora {

enum class LogLevel { warning, error };

using LogSink = std::function<void(LogLevel level, std::string_view where, std::string_view text)>;

// Replaces the sink; an empty one drops every line (the default, and the
// unit tests' choice).
void set_log_sink(LogSink sink);
// `where`: the part of the program that saw the failure ("menu", "page").
void log_problem(LogLevel level, std::string_view where, std::string_view text);

}  // namespace kelvora
