#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "internal/core/Result.h"
#include "toolkit/Resource.h"

namespace toolkit {

// The font files of one application, each opened once and mapped read-only:
// the toolkit's theme and built-in fonts, the subtitle overlay's fonts and
// the display fonts all take their bytes from here, so a file reached by
// several paths (a link beside the program, the system folder) or named by
// several parts of the program is read from disk once, and only the pages a
// face reads are ever touched. A file stays open while anyone holds its
// resource. Safe from any thread.
class FontFiles {
public:
    // The file's bytes, shared with every earlier open of the same file (same
    // device, inode, size and modification time) still held.
    core::Result<ResourcePtr> open(const std::filesystem::path& path);

    // Files opened from disk so far (a repeated open of a held file does not
    // count).
    std::uint64_t openedCount() const { return m_opened.load(std::memory_order_relaxed); }

private:
    using Key = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t>;
    std::mutex m_mu;
    std::map<Key, std::weak_ptr<const Resource>> m_files;
    std::atomic<std::uint64_t> m_opened { 0 };
};

} // namespace toolkit
