#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"
#include "internal/ui/scriptwindow/ScriptWindowParts.h"
#include "toolkit/dialogs/FileDialog.h"

// How the script window lets the operator choose a script file and reads
// it: the native dialog, asked off the UI thread and opened in the folder of
// the loaded script unless that is a meeting plan's; the toolkit's own
// dialog where the native one cannot open; the reading of the chosen file as
// a background task. Every answer comes back on the UI thread and only while
// the window is open; a background task never holds the window. UI thread.
namespace ui {

class SpeechScriptManager;
class SpeechScriptWindow;

class ScriptFileChooser {
public:
    ScriptFileChooser(std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts,
        std::weak_ptr<SpeechScriptWindow> window);

    // Calls `chosen` with the path, or not at all when the choice is
    // cancelled.
    void pick(const std::string& title, std::function<void(const std::string& path)> chosen);
    // The toolkit's own dialog, where the native one cannot open.
    void openToolkitDialog(std::function<void(const std::string& path)> chosen);
    // Reads the script file in the background; the window says so meanwhile.
    void read(const std::string& path, std::function<void(core::Result<speechscript::Script>)> then);

    // The toolkit's own dialog opened last, while it is shown.
    std::shared_ptr<toolkit::FileDialog> dialog() const { return m_dialog.lock(); }

private:
    std::string initialFolder() const;

    std::shared_ptr<SpeechScriptManager> m_manager;
    ScriptWindowParts m_parts;
    std::weak_ptr<SpeechScriptWindow> m_window;
    std::weak_ptr<toolkit::FileDialog> m_dialog;
};

} // namespace ui
