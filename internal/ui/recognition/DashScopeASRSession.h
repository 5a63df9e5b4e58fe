#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/asr/QwenRealtimeResult.h"
#include "internal/asr/SentenceCutoff.h"
#include "internal/asr/SentenceStartGuard.h"
#include "internal/ui/recognition/ASRSessionCommon.h"

namespace ui {

// What the DashScope inference session reads besides the shared environment.
struct DashScopeSessionParts {
    // The engine's short name: "FunASR" or "QwenAudio3".
    std::string shortName;
    // context_enabled and context_max_sentences of asr_dashscope.json.
    bool contextEnabled = false;
    int contextMaxSentences = 5;
    // Safe from any thread.
    std::function<std::string()> speakerLanguage;
    // Runs on every exit of the task: clears the running flag this session
    // set (and only that one).
    std::function<void()> onExit;
    // The tuning files; defaults read configs/ beside the working folder.
    asr::SentenceCutoffConfig cutoff = asr::loadSentenceCutoffConfig();
    int startGuardHoldMS = asr::loadSentenceStartGuardConfig();
};

// One result of a DashScope session: echo and bystander filtering, the
// punctuation cut-off of long interims, the start guard of a new sentence,
// and the UI tasks. Owned by the session task; not thread-safe.
class DashScopeResultStep {
public:
    DashScopeResultStep(const ASRSessionParts& env, asr::DashScopeEngine& engine, const DashScopeSessionParts& deps);

    void handle(const asr::QwenRealtimeResult& result, core::TimePoint now);
    // A new engine session: the cut-off and the start guard start over, and
    // no sentence has finished yet.
    void startSession(std::string language);

    std::int64_t finishedSentence() const { return m_finished; }
    const std::string& language() const { return m_language; }

private:
    void endSentence(std::int64_t sentenceID);

    const ASRSessionParts& m_env;
    asr::DashScopeEngine& m_engine;
    const DashScopeSessionParts& m_deps;
    asr::SentencePunctuationCutoff m_cutoff;
    asr::SentenceStartGuard m_guard;
    std::string m_language;
    std::int64_t m_finished = 0;
};

// Body of the task "ds_inference_session": runs engine sessions until the
// context ends, reconnecting 500 ms after each break, and ends for good when
// the service refuses the key.
void runDashScopeASRSession(const ASRSessionParts& env, std::shared_ptr<asr::DashScopeEngine> engine,
    const DashScopeSessionParts& deps);

} // namespace ui
