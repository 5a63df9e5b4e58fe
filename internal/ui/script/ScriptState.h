#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptStateFile.h"

// Script mode as it was, kept in speech_script.json: saved after every
// change worth keeping, taken back at start while the script files on disk
// are unchanged, gone, or no longer read (the saved script then serves).
// Threads: any.
//
// A state file that cannot be read, or whose script can be taken back
// neither from its files nor from the saved copy, is set aside whole (see
// core::UserFile) and named on the start-up card; script mode goes on
// without it. A failed save is told to the operator on the status line and
// in the script window, every time.
namespace ui {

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
};

class ScriptState {
public:
    explicit ScriptState(ScriptCore& core);

    const std::filesystem::path& path() const { return m_file.path(); }
    // Writes the record as it is now; the file goes without a script. A
    // failure is told to the operator.
    void save();
    // Installs the saved script; what could not be taken back is set aside
    // and the result says why.
    ScriptRestore restore();

private:
    ScriptCore& m_core;
    ScriptStateFile m_file;
};

} // namespace ui
