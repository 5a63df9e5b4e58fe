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
    std::shared_ptr<const std::string> bytes;

    size_t size() const { return bytes ? bytes->size() : 0; }
    std::string_view data() const { return bytes ? std::string_view(*bytes) : std::string_view(); }
};

using ResourcePtr = std::shared_ptr<const Resource>;

ResourcePtr makeResource(std::string name, std::string bytes);
// Reads a file into a resource named after the file.
core::Result<ResourcePtr> loadResourceFromPath(const std::filesystem::path& path);

} // namespace toolkit
