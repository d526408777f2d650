// Windows: the temporary file is flushed with _commit and moved over the
// target with MoveFileExW, which replaces it in one step.
#include "platform/atomic_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace kelvora::platform::detail {

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

bool process_running(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

Status replace_file(const std::filesystem::path& path, std::string_view content,
                    const std::string& temporary_prefix) {
    const std::filesystem::path folder = path.parent_path();
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path temp = folder / temporary_name(temporary_prefix);
        int fd =
            _wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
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
            if (written < 0)
                error = errno;
            else {
                data += written;
                left -= static_cast<std::size_t>(written);
            }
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

}  // namespace kelvora::platform::detail
