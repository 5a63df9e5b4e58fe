#pragma once

#include <filesystem>
#include <string>

#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptStateFile.h"

// Script mode as it was, kept in speech_script.json: saved after every
// change worth keeping, taken back at start while the script files on disk
// are unchanged (or gone, when the saved script still holds). Threads: any.
//
// A state this run could not take back (the file itself unreadable or
// damaged, or the script it names refused) is the user's: no save writes
// over it or removes it until the operator replaces it on purpose (imports
// a script, appends one while none is loaded, or clears script mode with
// "清空讲稿"), which the manager tells it through replace(). A failed save
// is told to the operator on the status line and in the script window.
namespace ui {

// What a start found in the state file.
struct ScriptRestore {
    // A script came back.
    bool restored = false;
    // Why the saved state was not taken back and is kept; "" when it was,
    // or when there was none.
    std::string kept;
    // The state file itself could not be read or decoded (not the script it
    // names): the error as the start-up card lists it.
    std::string damaged;
};

class ScriptState {
public:
    explicit ScriptState(ScriptCore& core);

    const std::filesystem::path& path() const { return m_file.path(); }
    // Writes the record as it is now; the file goes without a script.
    // Nothing is written while a state this run could not take back is
    // kept. A failure is told to the operator.
    void save();
    // The operator replaces the saved state on purpose: saves write again.
    void replace();
    // Whether the file holds a state this run could not take back.
    bool kept() const { return m_file.kept(); }
    // Installs the saved script. What could not be taken back is kept
    // (nothing installed, the file left as it is), and the result says why.
    ScriptRestore restore();

private:
    ScriptCore& m_core;
    ScriptStateFile m_file;
};

} // namespace ui
