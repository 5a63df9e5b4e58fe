#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptStateFile.h"

// Script mode as it was, kept in speech_script.json: saved after every
// change worth keeping, taken back at start while the script files on disk
// are unchanged, gone, or no longer read (the saved script then serves).
// Threads: any.
//
// The script files are read again only when they changed since the save,
// and then off the start's thread (see ScriptRestore::reread): a large
// script, or a FIFO in a script's place, must not hold the start.
//
// A state file that cannot be read, or whose script can be taken back
// neither from its files nor from the saved copy, is set aside whole (see
// core::UserFile) and named on the start-up card; script mode goes on
// without it. A failed save is told to the operator on the status line and
// in the script window, every time.
namespace ui {

// A restore waiting for its re-read of changed script files.
struct ScriptRestorePending;

// What a start found in the state file.
struct ScriptRestore {
    // A script came back.
    bool restored = false;
    // What the operator must hear about it ("" when nothing): why the saved
    // state did not come back, or which script file did not read so that
    // the saved copy serves.
    std::string notice;
    // The state file itself set aside (or kept): for the start-up card.
    std::optional<core::UnreadFile> unread;
    // The script files changed since the save: nothing is taken back yet;
    // ScriptState::reread reads them and takes the state back. Until then
    // the state file keeps what it holds, and the script window says the
    // script is being read.
    std::shared_ptr<ScriptRestorePending> reread;
};

class ScriptState {
public:
    explicit ScriptState(ScriptCore& core);

    const std::filesystem::path& path() const { return m_file.path(); }
    // Writes the record as it is now; the file goes without a script. A
    // failure is told to the operator.
    void save();
    // Installs the saved script; what could not be taken back is set aside
    // and the result says why. Script files that changed are not read here
    // (the result's `reread`).
    ScriptRestore restore();
    // Reads the changed script files of `pending` and takes the state back
    // as restore() would have. Nothing is taken back once `stop` is
    // requested or another script was installed meanwhile (then the result
    // is empty).
    ScriptRestore reread(ScriptRestorePending& pending, std::stop_token stop);

private:
    struct Found;
    friend struct ScriptRestorePending;
    ScriptRestore install(Found& found, std::optional<std::uint64_t> generation);

    ScriptCore& m_core;
    ScriptStateFile m_file;
};

} // namespace ui
