#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "internal/core/Result.h"

namespace toolkit {

// A named blob of bytes: a font, an icon, an image file. Shared and immutable,
// so caches can key on the name and length and threads can read it freely.
struct Resource {
    std::string name;
    // Keeps `bytes` alive: a string in memory, or a read-only mapping of a
    // large file (fonts), whose pages are read only where they are used.
    std::shared_ptr<const void> owner;
    std::string_view bytes;

    size_t size() const { return bytes.size(); }
    std::string_view data() const { return bytes; }
};

using ResourcePtr = std::shared_ptr<const Resource>;

ResourcePtr makeResource(std::string name, std::string bytes);
// Reads a file into a resource named after the file. Files of a megabyte
// or more are mapped rather than read.
core::Result<ResourcePtr> loadResourceFromPath(const std::filesystem::path& path);

} // namespace toolkit
