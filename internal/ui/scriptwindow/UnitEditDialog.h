#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "internal/speechscript/Script.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Dialog.h"

// The dialog in which the operator corrects one unit: a multi-line field
// per script language and per pre-translated language, saved back through
// the script-mode manager. UI thread.
namespace ui {

class SpeechScriptManager;

// Opens the dialog for a unit of `script` (the caller checked the index);
// "保存" hands the changed fields to the manager and then calls `refresh`.
std::shared_ptr<toolkit::Dialog> showSpeechScriptEditDialog(toolkit::Window& window,
    std::shared_ptr<SpeechScriptManager> manager, const speechscript::Script& script, std::int64_t unit,
    std::function<void()> refresh);

} // namespace ui
