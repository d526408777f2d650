#include "platform/small_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvora {
namespace {

SmallFile with_kind(SmallFile::Kind kind, std::string error = {}) {
    SmallFile file;
    file.kind = kind;
    file.error = std::move(error);
    return file;
}

// Makes room after the first `count` bytes of `text`: doubled when full, but
// never past one byte over the cap, which is enough to tell a file too large.
// So a small file costs a small buffer, however large the cap (the
// preferences are read several times for each widget resize).
void grow_for_reading(std::string& text, std::size_t count, std::size_t max_bytes) {
    if (count < text.size()) return;
    const std::size_t doubled = std::max<std::size_t>(text.size() * 2, 4096);
    text.resize(std::min(doubled, max_bytes + 1));
}

}  // namespace

#ifdef _WIN32

SmallFile read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return with_kind(SmallFile::Kind::missing);
    if (ec) return with_kind(SmallFile::Kind::error, ec.message());
    if (status.type() != std::filesystem::file_type::regular)
        return with_kind(SmallFile::Kind::unusable);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return with_kind(SmallFile::Kind::error,
                         std::generic_category().message(errno ? errno : EIO));
    SmallFile file;
    file.kind = SmallFile::Kind::text;
    std::size_t count = 0;
    while (in && count <= max_bytes) {
        grow_for_reading(file.text, count, max_bytes);
        in.read(file.text.data() + count, static_cast<std::streamsize>(file.text.size() - count));
        count += static_cast<std::size_t>(in.gcount());
    }
    if (in.bad()) return with_kind(SmallFile::Kind::error, std::generic_category().message(EIO));
    if (count > max_bytes) return with_kind(SmallFile::Kind::unusable);
    file.text.resize(count);
    return file;
}

#else

SmallFile read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Looked at before opening: opening a device can have effects of its own.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return with_kind(SmallFile::Kind::missing);
        return with_kind(SmallFile::Kind::error, std::generic_category().message(errno));
    }
    if (!S_ISREG(info.st_mode)) return with_kind(SmallFile::Kind::unusable);

    // Non-blocking, and checked again on the open file: the name may have been
    // replaced by a FIFO in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return with_kind(SmallFile::Kind::missing);
        return with_kind(SmallFile::Kind::error, std::generic_category().message(errno));
    }
    SmallFile file;
    file.kind = SmallFile::Kind::text;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return with_kind(SmallFile::Kind::unusable);
    }
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
        ::close(fd);
        return with_kind(SmallFile::Kind::unusable);
    }
    // The size may change while reading; the cap holds whatever it does. One
    // byte more than the file holds lets the end show without growing.
    file.text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t count = 0;
    while (count <= max_bytes) {
        grow_for_reading(file.text, count, max_bytes);
        const ssize_t got = ::read(fd, file.text.data() + count, file.text.size() - count);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return with_kind(SmallFile::Kind::error, std::generic_category().message(error));
        }
        if (got == 0) break;
        count += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (count > max_bytes) return with_kind(SmallFile::Kind::unusable);
    file.text.resize(count);
    return file;
}

#endif

}  // namespace kelvora
