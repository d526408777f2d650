// Reading the program's own small files (preferences, widget position, login
// item) without trusting what sits under their names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kelvora {

struct SmallFile {
    enum class Kind {
        text,      // a regular file, read whole
        missing,   // nothing under the name
        unusable,  // not a regular file (FIFO, device, folder, ...) or over the size cap
        error,     // a regular file that could not be read; `error` says why
    };
    Kind kind = Kind::missing;
    std::string text;
    std::string error;
};

// Reads `path` only if it is a regular file of at most `max_bytes`: a FIFO or
// device is never opened for reading, the open never blocks, and no more than
// `max_bytes` + 1 bytes are ever read, however large the file claims to be.
SmallFile read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace kelvora
