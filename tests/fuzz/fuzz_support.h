// Shared pieces of the fuzz targets: a property check that stops the run
// with the input's story, and a throw-away host (in-memory shell, login item,
// a real data folder) whose every change can be compared before and after.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "app/context.h"
#include "fake_shell.h"

namespace kelvora::fuzzing {

// A broken property is a finding: libFuzzer saves the input on abort, and the
// replay driver fails the CTest entry.
[[noreturn]] inline void property_broken(const char* what, const char* file, int line,
                                         std::string_view detail = {}) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    if (!detail.empty())
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

#define FUZZ_REQUIRE(cond, detail)                                                             \
    do {                                                                                       \
        if (!(cond)) ::kelvora::fuzzing::property_broken(#cond, __FILE__, __LINE__, (detail)); \
    } while (0)

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Name -> content of every entry in the folder (temporary files included, so
// a leftover shows up as a change).
using FolderState = std::map<std::string, std::string>;

inline FolderState folder_state(const std::filesystem::path& folder) {
    FolderState state;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        state[entry.path().filename().string()] = read_file(entry.path());
    return state;
}

// One data folder per process, on a memory file system where there is one:
// the host syncs every write to disk, which would otherwise dominate the run.
inline const std::filesystem::path& data_folder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (std::filesystem::is_directory("/dev/shm", ec)) base = "/dev/shm";
        std::string pattern = (base / "kelvora-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::filesystem::path made = pattern;
        // Removed when the process ends normally; a crash leaves it for study.
        static struct Cleanup {
            std::filesystem::path path;
            ~Cleanup() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } cleanup{made};
        return made;
    }();
    return folder;
}

// A fresh host for one input: the three windows on one monitor, the login
// item off, and the data folder emptied and filled with `files`.
struct Host {
    testing::FakeShell shell;
    testing::FakeAutostart autostart{&shell.log};
    AppContext context{shell, autostart,
                       [] { return Result<std::filesystem::path>(data_folder()); }};

    explicit Host(const FolderState& files = {}) {
        const Monitor monitor{Rect{0, 0, 1920, 1040}, 1.0, Rect{0, 0, 1920, 1080}};
        shell.primary = monitor;
        for (const char* label : {"main", "calendar", "settings"}) {
            auto& window = shell.add_window(label);
            window.monitor = monitor;
            window.position = Point{100, 100};
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(data_folder(), ec))
            std::filesystem::remove_all(entry.path(), ec);
        for (const auto& [name, content] : files) write_file(data_folder() / name, content);
    }

    // True when the host did nothing at all: no window, menu, tray, login
    // item or exit call, no event, no file touched.
    bool untouched(const FolderState& files_before) const {
        return shell.log.empty() && shell.broadcasts.empty() && shell.popups.empty() &&
               shell.created.empty() && !shell.exit_code && !shell.tray &&
               folder_state(data_folder()) == files_before;
    }
};

}  // namespace kelvora::fuzzing
