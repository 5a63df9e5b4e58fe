#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/ui/recognition/ASRSessionCommon.h"
#include "internal/ui/recognition/SpeechScriptSeam.h"

namespace ui {

// What the Qwen session reads besides the shared environment; every getter
// is safe from any thread.
struct QwenSessionParts {
    // The current display mode's profile; any thread.
    std::function<DisplayProfile()> profile;
    std::function<std::string()> speakerLanguage;
    SpeechScriptSeam* script = nullptr;
    // The label of the current DashScope region ("新加坡", "北京").
    std::function<std::string()> regionLabel;
};

// The language the session asks the service for: "自动" (detected by the
// service) while the speech script is spoken in several languages, else the
// speaker language.
std::string qwenSessionLanguage(const QwenSessionParts& deps, const DiagLoggerPtr& diag);

// Body of the task "qwen_asr_session": runs engine sessions until the
// context ends, reconnecting after a back-off of 500 ms doubling to 15 s
// (500 ms again after a result or a session of 30 s or more), and ends for
// good when the service refuses the key.
void runQwenASRSession(const ASRSessionParts& env, std::shared_ptr<asr::QwenEngine> engine, const QwenSessionParts& deps);

} // namespace ui
