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
// a rename, so readers only ever see the old or the new content. A symbolic
// link is written through to the file it names (the preferences may live in
// a dotfiles repository), and a file that exists keeps its permissions.
// A file that already holds `content` is left alone. `current` is what the
// caller has just read under the name, if it has: the file is then not read
// again to compare.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                               std::optional<std::string_view> current = std::nullopt);

// Every temporary file of an export starts with this, whatever the file is
// called, so that one a killed write left in the person's folder is found.
inline constexpr std::string_view export_temporary_prefix = ".kelvora-export-";

// replace_file_atomically for a file in a folder the person chose: first
// removes what earlier exports left in that folder (temporaries whose writer
// has gone, or that are old enough to be no one's write in progress).
Status write_export_file(const std::filesystem::path& path, std::string_view content);

namespace detail {

// One per operating system (atomic_file_linux.cpp / atomic_file_win.cpp).
// Writes `path` (not a link) through a temporary named by `temporary_prefix`.
Status replace_file(const std::filesystem::path& path, std::string_view content,
                    const std::string& temporary_prefix);
unsigned long process_id();
// Whether a process with this id runs now (an id may have been reused).
bool process_running(unsigned long pid);

// Shared by both (atomic_file.cpp).
std::string os_error_text(int code);
// `prefix` followed by the process id, a per-process counter and a random part.
std::string temporary_name(const std::string& prefix);

}  // namespace detail
}  // namespace kelvora::platform
