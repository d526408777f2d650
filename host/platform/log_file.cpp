#include "platform/log_file.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>

namespace kelvora {

namespace {
LogSink& sink() {
    static LogSink current;
    return current;
}
}  // namespace

void set_log_sink(LogSink new_sink) { sink() = std::move(new_sink); }

void log_problem(LogLevel level, std::string_view where, std::string_view text) {
    if (const LogSink& current = sink()) current(level, where, text);
}

namespace platform {

namespace {

std::string utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One line per entry, whatever the text holds.
std::string one_line(std::string_view text) {
    std::string line(text.substr(0, 2000));
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

}  // namespace

LogFile::LogFile(std::filesystem::path folder, std::size_t limit)
    : path_(std::move(folder) / log_file_name), limit_(limit) {}

void LogFile::write(LogLevel level, std::string_view where, std::string_view text) {
    const std::lock_guard lock(mutex_);
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    // Only a regular file (or none) is written to: a link or a device put in
    // its place is left alone.
    const auto status = std::filesystem::symlink_status(path_, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return;
    if (std::filesystem::exists(status) && std::filesystem::file_size(path_, ec) >= limit_ && !ec) {
        std::filesystem::path older = path_;
        older += ".1";
        std::filesystem::rename(path_, older, ec);
    }
    std::ofstream out(path_, std::ios::app | std::ios::binary);
    if (!out) return;
    out << utc_now() << (level == LogLevel::error ? " error " : " warning ") << where << ": "
        << one_line(text) << '\n';
}

}  // namespace platform
}  // namespace kelvora
