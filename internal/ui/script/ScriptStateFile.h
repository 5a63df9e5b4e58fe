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

class ScriptStateFile {
public:
    explicit ScriptStateFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }

    const std::filesystem::path& path() const { return m_path; }

    // `snapshot` runs with the file's lock held and gives the state's text,
    // or nothing when there is no script to keep (the file goes). A
    // snapshot that throws saves nothing.
    template<class Snapshot>
    void save(Snapshot&& snapshot)
    {
        auto saves = m_saves.lock();
        std::optional<std::string> text;
        try {
            text = snapshot();
        } catch (const std::exception&) {
            return;
        }
        if (write(text))
            ++*saves;
    }

    // The file's text, at most 512 MiB.
    core::Result<std::string> read() const;

private:
    bool write(const std::optional<std::string>& text) const;

    const std::filesystem::path m_path;
    // The saves written so far; its lock is the one save at a time.
    core::Guarded<std::uint64_t> m_saves { std::uint64_t(0) };
};

} // namespace ui
