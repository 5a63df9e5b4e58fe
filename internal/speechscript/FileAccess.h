#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "internal/core/Result.h"

// Opening and reading script files, by the rules for files the program takes
// from the user's folders (core::readRegularFile): a FIFO, a device or a
// folder in a script's place is refused unopened, so no reading of a script
// (an import, an append, the start's re-read) can wait on one; failures
// carry the system's own error texts.
namespace speechscript {

// A read-only descriptor of the regular file `path` (the caller closes it).
core::Result<int> openForReading(const std::filesystem::path& path);

// The whole file, or `tooLarge` when it holds more than maxBytes bytes;
// core::ErrCanceled once `stop` is requested (it is looked at between the
// pieces of a large file).
core::Result<std::string> readFileCapped(const std::filesystem::path& path, std::size_t maxBytes,
    const core::Error& tooLarge, const std::stop_token& stop = {});

} // namespace speechscript
