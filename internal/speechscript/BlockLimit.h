#pragma once

#include <cstddef>

#include "internal/core/Error.h"

namespace speechscript {

// The most blocks a script file may give. A long bilingual script has a few
// thousand; the cap keeps a file of millions of tiny paragraphs or lines
// (small on disk, under every byte cap) from costing gigabytes of blocks.
inline constexpr std::size_t MaxScriptBlocks = 100000;

inline const core::Error ErrTooManyBlocks { "讲稿段落太多（超过 100000 段），请确认选的是讲稿" };

} // namespace speechscript
