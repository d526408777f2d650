// The trace of failures on disk: "kelvora.log" in the user's state folder,
// one line per warning or error, kept under a size limit by turning the full
// file into "kelvora.log.1" (the one before it is dropped).
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "core/log.h"

namespace kelvora::platform {

inline constexpr const char* log_file_name = "kelvora.log";
inline constexpr std::size_t default_log_limit = 256 * 1024;

class LogFile {
public:
    explicit LogFile(std::filesystem::path folder, std::size_t limit = default_log_limit);
    // Appends "2026-12-15T22:41:07Z warning menu: text"; a failure to write is
    // dropped (there is nowhere left to tell it).
    void write(LogLevel level, std::string_view where, std::string_view text);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::size_t limit_;
    std::mutex mutex_;
};

}  // namespace kelvora::platform
