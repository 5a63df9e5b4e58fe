#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "internal/core/Guarded.h"
#include "internal/core/Result.h"

// Script mode's state file, speech_script.json: written one save at a time
// from snapshot to disk, so an older state never lands after a newer one.
// Threads: any.
namespace ui {

// The most the file's reader takes.
inline constexpr std::size_t MaxScriptStateBytes = std::size_t(512) << 20;
inline const core::Error ErrScriptStateTooLarge { "讲稿状态超过 512 MB" };

class ScriptStateFile {
public:
    explicit ScriptStateFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }

    const std::filesystem::path& path() const { return m_path; }

    // `snapshot` runs with the file's lock held and gives the state's text,
    // nothing when there is no script to keep (the file goes), or why no
    // state may be written. True once the file is written or removed;
    // false, with nothing done, while the file is kept; the error when the
    // snapshot refused or threw, or the file could not be written or
    // removed: the file then holds what it held.
    template<class Snapshot>
    core::Result<bool> save(Snapshot&& snapshot)
    {
        auto held = m_held.lock();
        if (held->kept)
            return false;
        core::Result<std::optional<std::string>> text;
        try {
            text = snapshot();
        } catch (const std::exception& e) {
            return core::fail(e.what());
        }
        if (!text)
            return std::unexpected(text.error());
        if (auto written = write(*text); !written)
            return std::unexpected(written.error());
        ++held->saves;
        return true;
    }

    // The file holds a state this run could not take back: no save writes
    // over it or removes it until release().
    void keep() { m_held.lock()->kept = true; }
    // Saves write the file again (the operator replaced the kept state).
    void release() { m_held.lock()->kept = false; }
    bool kept() const { return m_held.lock()->kept; }

    // The file's text, at most MaxScriptStateBytes.
    core::Result<std::string> read() const;

private:
    core::Result<> write(const std::optional<std::string>& text) const;

    struct Held {
        // The saves written so far; the lock is the one save at a time.
        std::uint64_t saves = 0;
        bool kept = false;
    };

    const std::filesystem::path m_path;
    mutable core::Guarded<Held> m_held;
};

} // namespace ui
