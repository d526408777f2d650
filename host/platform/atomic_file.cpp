// Atomic file replacement, the part every operating system shares: the
// temporary name, following links, skipping a write that would change
// nothing, and clearing the leftovers of a crashed write. The write itself is in
// atomic_file_linux.cpp / atomic_file_win.cpp.
#include "platform/atomic_file.h"

#include "platform/small_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace kelvora::platform {
namespace detail {

std::string os_error_text(int code) { return std::generic_category().message(code); }

// A name no other writer (another thread, another instance) will pick: the
// process id, a per-process counter and a random part. Callers start it with
// a dot, which keeps it out of casual listings should a crash leave it behind.
std::string temporary_name(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const unsigned long pid = process_id();
    return prefix + std::to_string(pid) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() & 0xffffffffu);
}

}  // namespace detail

namespace {

// Whether the file already holds exactly `content`. Never opens anything but
// a regular file, and never reads more than one byte past `content`.
bool holds(const std::filesystem::path& path, std::string_view content) {
    const SmallFile file = read_small_file(path, content.size());
    return file.kind == SmallFile::Kind::text && file.text == content;
}

std::string settings_temporary_prefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

// A write in progress takes milliseconds; a temporary older than this is a
// leftover whatever wrote it.
constexpr auto stale_after = std::chrono::minutes(1);

bool older_than(const std::filesystem::directory_entry& entry,
                std::filesystem::file_time_type::duration age) {
    std::error_code ec;
    const auto written = entry.last_write_time(ec);
    return !ec && std::filesystem::file_time_type::clock::now() - written > age;
}

// A crash between creating a temporary file and the rename leaves it behind.
// Each successful write clears the target's leftovers that are old enough to
// be no one's write in progress, so a running second instance, whatever its
// process id, keeps its own.
void remove_stale_temporaries(const std::filesystem::path& target) {
    const std::string prefix = settings_temporary_prefix(target);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        std::error_code entry_ec;
        if (older_than(entry, stale_after)) std::filesystem::remove(entry.path(), entry_ec);
    }
}

// The process id an export temporary's name carries, if it has one.
std::optional<unsigned long> writer_of(const std::string& name) {
    std::size_t at = export_temporary_prefix.size();
    unsigned long pid = 0;
    std::size_t digits = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10; ++at, ++digits)
        pid = pid * 10 + static_cast<unsigned long>(name[at] - '0');
    if (digits == 0 || at >= name.size() || name[at] != '-') return std::nullopt;
    return pid;
}

// An export goes to a folder of the person's, where any name can be chosen,
// so leftovers are known by the fixed prefix alone. Exports of this program
// run one at a time, so another write of ours is never in progress; one of
// another instance is, only while that process runs, and never for long.
void remove_export_leftovers(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(export_temporary_prefix)) continue;
        std::error_code entry_ec;
        if (!entry.is_regular_file(entry_ec) || entry.is_symlink(entry_ec)) continue;
        const auto pid = writer_of(name);
        const bool gone = !pid || *pid == detail::process_id() || !detail::process_running(*pid);
        if (gone || older_than(entry, stale_after)) std::filesystem::remove(entry.path(), entry_ec);
    }
}

// The regular file a chain of symbolic links ends at, or the name itself when
// it is no link or its chain ends anywhere else (nowhere, a loop, a device, a
// folder): that name is then replaced by the new file, link and all.
std::filesystem::path through_links(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(at, ec);
        if (ec) return path;
        if (status.type() == std::filesystem::file_type::regular) return at;
        if (status.type() != std::filesystem::file_type::symlink) return path;
        std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) return path;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return path;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                               std::optional<std::string_view> current) {
    // Each step of a widget resize rewrites both files, one per pointer move,
    // often with what they already hold (the place, or the size once the
    // pointer is past a limit); leaving those alone saves a disk flush each.
    if (current ? *current == content : holds(path, content)) return {};
    const std::filesystem::path target = through_links(path);
    Status status = detail::replace_file(target, content, settings_temporary_prefix(target));
    if (status) remove_stale_temporaries(target);
    return status;
}

Status write_export_file(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path target = through_links(path);
    remove_export_leftovers(target.parent_path().empty() ? "." : target.parent_path());
    if (holds(target, content)) return {};
    return detail::replace_file(target, content, std::string(export_temporary_prefix));
}

}  // namespace kelvora::platform
