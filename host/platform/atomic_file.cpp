// Atomic file replacement, the part every operating system shares: the
// temporary name, skipping a write that would change nothing, and clearing
// the leftovers of a crashed write. The write itself is in
// atomic_file_linux.cpp / atomic_file_win.cpp.
#include "platform/atomic_file.h"

#include "platform/small_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace kelvora::platform {
namespace detail {

std::string os_error_text(int code) { return std::generic_category().message(code); }

// A name no other writer (another thread, another instance) will pick: the
// process id, a per-process counter and a random part. The leading dot keeps
// it out of casual listings should a crash leave it behind.
std::string temporary_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const unsigned long pid = process_id();
    return "." + target.filename().string() + ".tmp-" + std::to_string(pid) + "-" +
           std::to_string(counter++) + "-" + std::to_string(random() & 0xffffffffu);
}

}  // namespace detail

namespace {

// Whether the file already holds exactly `content`. Never opens anything but
// a regular file, and never reads more than one byte past `content`.
bool holds(const std::filesystem::path& path, std::string_view content) {
    const SmallFile file = read_small_file(path, content.size());
    return file.kind == SmallFile::Kind::text && file.text == content;
}

// A crash between creating a temporary file and the rename leaves it behind.
// Each successful write clears the target's leftovers that are old enough to
// be no one's write in progress (a write takes milliseconds), so a running
// second instance, whatever its process id, keeps its own.
void remove_stale_temporaries(const std::filesystem::path& target) {
    constexpr auto stale_after = std::chrono::minutes(1);
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        std::error_code entry_ec;
        const auto written = entry.last_write_time(entry_ec);
        if (!entry_ec && now - written > stale_after)
            std::filesystem::remove(entry.path(), entry_ec);
    }
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                               std::optional<std::string_view> current) {
    // Each step of a widget resize rewrites both files, one per pointer move,
    // often with what they already hold (the place, or the size once the
    // pointer is past a limit); leaving those alone saves a disk flush each.
    if (current ? *current == content : holds(path, content)) return {};
    Status status = detail::replace_file(path, content);
    if (status) remove_stale_temporaries(path);
    return status;
}

}  // namespace kelvora::platform
