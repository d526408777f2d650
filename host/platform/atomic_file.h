// Replacing a file whole, so that readers (another instance, the program after
// a crash) only ever see the old or the new content. Uses no Qt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelvora::platform {

// Writes `content` to `path` through a temporary file in the same folder and
// a rename, so readers only ever see the old or the new content.
// A file that already holds `content` is left alone. `current` is what the
// caller has just read under the name, if it has: the file is then not read
// again to compare.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                               std::optional<std::string_view> current = std::nullopt);

namespace detail {

// One per operating system (atomic_file_linux.cpp / atomic_file_win.cpp).
Status replace_file(const std::filesystem::path& path, std::string_view content);
unsigned long process_id();

// Shared by both (atomic_file.cpp).
std::string os_error_text(int code);
std::string temporary_name(const std::filesystem::path& target);

}  // namespace detail
}  // namespace kelvora::platform
