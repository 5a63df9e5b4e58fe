#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/asr/AzurePreCommitter.h"
#include "internal/asr/EngineSeams.h"
#include "internal/ui/recognition/ASRSessionCommon.h"
#include "internal/ui/recognition/SpeechScriptPort.h"

namespace ui {

// One result of an Azure session: the bystander check and the early commit
// of a stable front of long interim text. Owned by the session task.
class AzureResultStep {
public:
    AzureResultStep(const ASRSessionParts& env, SpeechScriptPort* script);

    void handle(const asr::AzureSidecarResult& result, core::TimePoint now);
    void reset() { m_preCommitter.Reset(); }

private:
    const ASRSessionParts& m_env;
    SpeechScriptPort* m_script;
    asr::AzurePreCommitter m_preCommitter;
};

// Body of the task "azure_asr_session": runs Ketterlin sessions in the start
// language until the context ends; after each session the errors it
// reported are shown one by one and a new one starts after a back-off of
// 500 ms doubling to 15 s (500 ms again after every result).
void runAzureASRSession(const ASRSessionParts& env, std::shared_ptr<asr::AzureEngine> engine, std::string startLanguage,
    SpeechScriptPort* script);

} // namespace ui
