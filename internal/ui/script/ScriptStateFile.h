#pragma once

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "internal/core/Result.h"
#include "internal/core/UserFile.h"

// Script mode's state file, speech_script.json: a core::UserFile written one
// save at a time from snapshot to disk, so an older state never lands after
// a newer one. Threads: any.
namespace ui {

// The most the file's reader takes, and so the most a save writes.
inline constexpr std::size_t MaxScriptStateBytes = std::size_t(512) << 20;
inline const core::Error ErrScriptStateTooLarge { "讲稿状态超过 512 MB" };

class ScriptStateFile {
public:
    // `check` tells a state file from one that does not read, for a file
    // that changed under the run.
    explicit ScriptStateFile(std::filesystem::path path, core::UserFile::Decode check = {})
        : m_file({ .path = std::move(path), .maxBytes = MaxScriptStateBytes })
        , m_check(std::move(check))
    {
    }

    const std::filesystem::path& path() const { return m_file.path(); }

    // `snapshot` runs with the save's lock held and gives the state's text,
    // nothing when there is no script to keep (the file goes), or why no
    // state may be written. The error when the snapshot refused or threw,
    // or the file could not be written or removed: the file then holds what
    // it held. A file that changed since this run read or wrote it is the
    // user's (a state mended and put back): it stays, and the save fails
    // with core::ErrChangedOnDisk; one that changed into one that does not
    // read is set aside on the way and named in `setAside`.
    template<class Snapshot>
    core::Result<> save(Snapshot&& snapshot, std::optional<core::UnreadFile>* setAside = nullptr)
    {
        std::lock_guard lk(m_saveMu);
        core::Result<std::optional<std::string>> text;
        try {
            text = snapshot();
        } catch (const std::exception& e) {
            return core::fail(e.what());
        }
        if (!text)
            return std::unexpected(text.error());
        if (!*text)
            return m_file.remove(m_check, setAside);
        if ((*text)->size() > MaxScriptStateBytes)
            return std::unexpected(ErrScriptStateTooLarge);
        return m_file.write([&]() -> core::Result<std::string> { return std::move(**text); },
            core::UserFile::keepTheirs(m_check), setAside);
    }

    // Reads the file through `decode`: what does not read is set aside.
    core::UserFile::Found read(const core::UserFile::Decode& decode) { return m_file.read(decode); }
    // A state that read but cannot be taken back after all: set aside.
    core::UnreadFile refuse(const core::Error& why) { return m_file.refuseRead(why); }
    std::optional<core::UnreadFile> unread() const { return m_file.unread(); }

private:
    std::mutex m_saveMu;
    core::UserFile m_file;
    const core::UserFile::Decode m_check;
};

} // namespace ui
