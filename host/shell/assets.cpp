/*
 * Finds packed files by exact, case-sensitive name and unpacks them into strings; a lookup returns
 * a pointer into the table itself, so the caller owns nothing.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

namespace kelvora::assets {

const PackedFile* find_served(std::string_view path) {
    for (const auto& file : served_files()) {
        if (file.data != nullptr && path == file.name) return &file;
    }
    return nullptr;
}

const PackedFile* find_resource(std::string_view name) {
    for (const auto& file : resource_files()) {
        if (file.data != nullptr && name == file.name) return &file;
    }
    return nullptr;
}

std::optional<std::string> decompress(const PackedFile& file) {
    std::string out(file.original_size, '\0');
    // Goes in as the room in `out` and comes back as the bytes written, so a shorter result is
    // refused too.
    size_t size = out.size();
    const auto result = BrotliDecoderDecompress(file.size, file.data, &size,
                                                reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size) return std::nullopt;
    return out;
}

}  // namespace kelvora::assets
