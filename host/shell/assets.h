// The page set and other files carried inside the executable, each stored
// Brotli-compressed (the table is generated at build time by kelvora-pack).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvora::assets {

struct PackedFile {
    const char* name;  // served path without the leading "/", or resource name
    const char* content_type;
    const unsigned char* data;  // Brotli stream
    std::size_t size;
    std::size_t original_size;
};

std::span<const PackedFile> served_files();
std::span<const PackedFile> resource_files();

// The served file at `path` ("index.html", "fonts/OFL.txt"), or nullptr.
const PackedFile* find_served(std::string_view path);
const PackedFile* find_resource(std::string_view name);
// The file's original bytes; nullopt if the stream is damaged.
std::optional<std::string> decompress(const PackedFile& file);

}  // namespace kelvora::assets
