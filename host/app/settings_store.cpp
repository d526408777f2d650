#include "app/settings_store.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "app/config.h"
#include "app/small_file.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kelvora {
namespace {

std::string os_error_text(int code) { return std::generic_category().message(code); }

// A name no other writer (another thread, another instance) will pick: the
// process id, a per-process counter and a random part. The leading dot keeps
// it out of casual listings should a crash leave it behind.
std::string temporary_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
#ifdef _WIN32
    auto pid = static_cast<unsigned long>(GetCurrentProcessId());
#else
    auto pid = static_cast<unsigned long>(getpid());
#endif
    return "." + target.filename().string() + ".tmp-" + std::to_string(pid) + "-" +
           std::to_string(counter++) + "-" + std::to_string(random() & 0xffffffffu);
}

#ifdef _WIN32

Status replace_file(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path folder = path.parent_path();
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path temp = folder / temporary_name(path);
        int fd = _wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 16) continue;
            return fail(os_error_text(errno));
        }
        const char* data = content.data();
        std::size_t left = content.size();
        int error = 0;
        while (left > 0 && error == 0) {
            unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
            int written = _write(fd, data, chunk);
            if (written < 0) error = errno;
            else { data += written; left -= static_cast<std::size_t>(written); }
        }
        if (error == 0 && _commit(fd) != 0) error = errno;
        if (_close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            _wremove(temp.c_str());
            return fail(os_error_text(error));
        }
        if (!MoveFileExW(temp.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            std::string text = std::system_category().message(static_cast<int>(GetLastError()));
            _wremove(temp.c_str());
            return fail(text);
        }
        return {};
    }
}

#else

Status write_all(int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path temp = folder / temporary_name(path);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 16) continue;
            return fail(os_error_text(errno));
        }
        Status status = write_all(fd, content);
        // The data must be on disk before the rename makes it the file, or a
        // crash could leave an empty file under the real name.
        if (status && ::fsync(fd) != 0) status = fail(os_error_text(errno));
        if (::close(fd) != 0 && status) status = fail(os_error_text(errno));
        if (status && ::rename(temp.c_str(), path.c_str()) != 0) status = fail(os_error_text(errno));
        if (!status) {
            ::unlink(temp.c_str());
            return status;
        }
        // The folder is not synced after the rename: a crash can then cost
        // the latest change, but the name still points at one whole file, old
        // or new. Syncing it would add a disk flush to every step of a widget
        // resize, which already writes two files per pointer move.
        return {};
    }
}

#endif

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
        if (!entry_ec && now - written > stale_after) std::filesystem::remove(entry.path(), entry_ec);
    }
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
    // Each step of a widget resize rewrites both files, one per pointer move,
    // often with what they already hold (the place, or the size once the
    // pointer is past a limit); leaving those alone saves a disk flush each.
    if (holds(path, content)) return {};
    Status status = replace_file(path, content);
    if (status) remove_stale_temporaries(path);
    return status;
}

Result<std::filesystem::path> resolve_app_folder(AppContext& context) {
    if (!context.app_folder) return fail("The application data folder is not available");
    return context.app_folder();
}

AppSettings load_settings(AppContext& context) {
    AppSettings settings;
    if (auto folder = resolve_app_folder(context)) {
        // Anything but a small regular file reads as broken: the default record.
        const SmallFile file = read_small_file(folder.value() / settings_file_name, max_settings_file_bytes);
        if (file.kind == SmallFile::Kind::text) {
            if (auto parsed = parse_settings(file.text)) settings = parsed.value();
        }
    }
    if (auto registered = context.autostart.is_registered()) settings.autostart = registered.value();
    return settings;
}

namespace {

// Whether the file under the name holds something the user may have chosen
// that the next write would lose: a file read as broken (a record of another
// version, a hand edit gone wrong, one too large or unreadable), or a record
// with keys this version does not know.
bool holds_choices_a_write_would_lose(const std::filesystem::path& path) {
    const SmallFile file = read_small_file(path, max_settings_file_bytes);
    switch (file.kind) {
        case SmallFile::Kind::missing: return false;
        case SmallFile::Kind::text: break;
        case SmallFile::Kind::unusable:
        case SmallFile::Kind::error: {
            // Only a regular file can hold choices; a FIFO or device cannot.
            std::error_code ec;
            return std::filesystem::is_regular_file(path, ec);
        }
    }
    if (!parse_settings(file.text)) return true;
    const auto object = nlohmann::json::parse(file.text, nullptr, false);
    if (!object.is_object()) return true;
    for (const auto& [key, value] : object.items()) {
        (void)value;
        if (!settings_to_json(AppSettings{}).contains(key)) return true;
    }
    return false;
}

}  // namespace

Status write_settings(AppContext& context, const AppSettings& settings) {
    auto folder = resolve_app_folder(context);
    if (!folder) return fail(folder.error());
    const std::string content = serialize_settings(settings);
    // The reader would take a larger file for a broken one.
    if (content.size() > max_settings_file_bytes)
        return fail("The preferences record is too large to store (over " +
                    std::to_string(max_settings_file_bytes / 1024) + " KiB)");
    const std::filesystem::path path = folder.value() / settings_file_name;
    if (holds_choices_a_write_would_lose(path)) {
        // Kept beside, whole and unchanged, before the new record replaces it;
        // a later rejected file takes the place of an earlier one.
        std::error_code ec;
#ifdef _WIN32
        // Renaming onto an existing file fails there.
        std::filesystem::remove(folder.value() / rejected_settings_file_name, ec);
#endif
        std::filesystem::rename(path, folder.value() / rejected_settings_file_name, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return fail("Cannot keep the unreadable preferences file aside: " + ec.message());
    }
    return replace_file_atomically(path, content);
}

AppSettings get_app_settings(AppContext& context) { return load_settings(context); }

Status save_app_settings(AppContext& context, const AppSettings& settings) {
    auto registered = context.autostart.is_registered();
    const bool is_registered = registered.ok() && registered.value();
    if (settings.autostart != is_registered) {
        // Ignored on failure: the record keeps the requested value and the
        // next load reports the live state.
        (void)(settings.autostart ? context.autostart.register_item()
                                  : context.autostart.unregister_item());
    }

    if (Window* widget = context.shell.find_window(config::main_label)) {
        // Exactly as received: the size limits belong to set_widget_size.
        (void)widget->set_always_on_top(settings.alwaysOnTop);
        (void)widget->set_size(settings.widgetWidth, settings.widgetHeight);
    }

    if (Status written = write_settings(context, settings); !written) return written;

    (void)context.shell.broadcast("settings-changed", settings_to_json(settings));
    return {};
}

}  // namespace kelvora
