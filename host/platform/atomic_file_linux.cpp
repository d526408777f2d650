// POSIX: the temporary file is synced and renamed over the target, which
// replaces it in one step.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvora::platform::detail {

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_running(unsigned long pid) {
    if (pid == 0 || pid > 0x7fffffffUL) return false;
    // EPERM: it runs, as another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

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

}  // namespace

Status replace_file(const std::filesystem::path& path, std::string_view content,
                    const std::string& temporary_prefix) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // The new file takes the old one's permissions: preferences the person
    // made private (0600) stay private.
    struct stat old = {};
    const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path temp = folder / temporary_name(temporary_prefix);
        // Created for the owner alone until it has its final permissions.
        int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 16) continue;
            return fail(os_error_text(errno));
        }
        Status status = write_all(fd, content);
        if (status && replaces && ::fchmod(fd, old.st_mode & 07777) != 0)
            status = fail(os_error_text(errno));
        // The data must be on disk before the rename makes it the file, or a
        // crash could leave an empty file under the real name.
        if (status && ::fsync(fd) != 0) status = fail(os_error_text(errno));
        if (::close(fd) != 0 && status) status = fail(os_error_text(errno));
        if (status && ::rename(temp.c_str(), path.c_str()) != 0)
            status = fail(os_error_text(errno));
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

}  // namespace kelvora::platform::detail
