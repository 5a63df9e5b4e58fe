#pragma once

#include <memory>
#include <string>

#include "internal/ui/recognition/ASRSessionCommon.h"
#include "internal/ui/recognition/SpeechScriptPort.h"
#include "internal/ui/subtitles/LiveFacts.h"

namespace ui {

// What the Qwen session reads besides the shared environment; every reader
// is safe from any thread.
struct QwenSessionParts {
    // The current display mode's profile and the speaker language.
    LiveFacts facts;
    SpeechScriptPort* script = nullptr;
    // The label of the DashScope region at the session's start.
    std::string regionLabel = "新加坡";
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
