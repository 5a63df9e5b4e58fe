#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "internal/core/Result.h"

// Opening and reading script files with the system's own error texts.
namespace speechscript {

// A read-only descriptor of `path` (the caller closes it).
core::Result<int> openForReading(const std::filesystem::path& path);

// The whole file, or `tooLarge` when it holds more than maxBytes bytes;
// core::ErrCanceled once `stop` is requested.
core::Result<std::string> readFileCapped(const std::filesystem::path& path, std::size_t maxBytes,
    const core::Error& tooLarge, const std::stop_token& stop = {});

} // namespace speechscript
