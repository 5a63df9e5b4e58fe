#pragma once

#include <filesystem>

#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptStateFile.h"

// Script mode as it was, kept in speech_script.json: saved after every
// change worth keeping, taken back at start while the script files on disk
// are unchanged (or gone, when the saved script still holds). Threads: any.
namespace ui {

class ScriptState {
public:
    explicit ScriptState(ScriptCore& core);

    const std::filesystem::path& path() const { return m_file.path(); }
    // Writes the record as it is now; the file goes without a script.
    void save();
    // Installs the saved script; false when there is none to take back. An
    // error when the script files had changed and the main one could not be
    // read again: no script is installed, and the error says why.
    core::Result<bool> restore();

private:
    ScriptCore& m_core;
    ScriptStateFile m_file;
};

} // namespace ui
