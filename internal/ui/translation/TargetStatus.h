#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "internal/core/Clock.h"
#include "internal/ui/translation/TranslationPipelineTypes.h"

// The last outcome of every target language, for the control window's line
// "目标语言状态：英语 正常 850ms | 泰语 异常 请求超时".
namespace ui {

class LanguageState;

struct TargetRuntimeStatus {
    std::string lang;
    std::string text; // the error reason, or for a failure without one the result text
    std::int64_t costMS = 0;
    bool success = false;
    bool timeout = false;
    core::TimePoint ts {};
};

class TargetStatusBoard {
public:
    explicit TargetStatusBoard(core::Clock& clock);

    // Any thread.
    void recordTargetStatus(const TargetTranslationResult& result);
    // The line for the current speaker's targets, in their order. Holds the
    // board's lock while it reads the language selection.
    std::string targetStatusText(const LanguageState& languages) const;
    // The same for the status line: a reason that is no operator's words
    // (a service's own text) stands as a note that it is in the log.
    std::string targetStatusLine(const LanguageState& languages) const;
    // Whether the last outcome of any of the current speaker's targets was
    // a failure.
    bool anyTargetFailing(const LanguageState& languages) const;
    void reset();

private:
    std::string statusText(const LanguageState& languages, bool words) const;

    core::Clock& m_clock;
    mutable std::mutex m_mu;
    std::map<std::string, TargetRuntimeStatus> m_targetStatuses; // by normalizedLangKey
};

} // namespace ui
