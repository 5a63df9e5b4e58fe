#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Context.h"
#include "internal/core/TaskRunner.h"
#include "internal/translate/GlossaryContext.h"
#include "internal/translate/Translator.h"
#include "internal/ui/translation/TranslationPipelineTypes.h"

// One request of the dispatch fanned out into one task per target language:
// each calls the current translator with its own per-attempt time-out and at
// most one retry, cleans the answer, feeds the meeting history and the
// translator's previous-sentence context, counts the outcome and hands a
// TargetTranslationResult back. The translator is always called for the
// whole text at once.
namespace translate {
class ProtectionLists;
}

namespace ui {

class LanguageState;
class TranslationScheduler;
class TranslatorProviderState;
class TranslationHistoryPort;

// The fixed texts of a target that got no translation. None of them is ever
// shown to the audience or spoken: each is reported as a failure.
inline constexpr std::string_view targetTextUnsupported = "(语言不支持)";
inline constexpr std::string_view targetTextDisabled = "(翻译已关闭)";
inline constexpr std::string_view targetTextNoTranslator = "(翻译器未初始化)";
inline constexpr std::string_view targetTextEmptied = "(暂无结果)";
inline constexpr std::string_view targetTextNoResult = "(no result)";

// The glossary of a sentence for one target (source code, target code, text).
using SentenceGlossaryFn = std::function<translate::SentenceGlossary(std::string_view, std::string_view, std::string_view)>;

struct SingleTargetOutcome {
    std::string text;
    bool success = false;
    bool timeout = false;
    bool cancelled = false;
    std::string reason;
    // The text is one of the fixed texts, not a translator answer.
    bool fixedText = false;
};

// One target's translator call with the per-attempt time-out and the single
// retry. `translator` may be null.
SingleTargetOutcome translateSingleTarget(const core::Context& ctx, translate::Translator* translator,
    std::string_view sourceCode, std::string_view targetCode, bool enabled, std::string_view text,
    const SentenceGlossaryFn& glossary);

class TargetTranslation {
public:
    struct Deps {
        core::Clock* clock = nullptr;
        const LanguageState* languages = nullptr;           // the translation switch
        const TranslatorProviderState* provider = nullptr;  // the current translator
        TranslationStats* stats = nullptr;
        const translate::ProtectionLists* protection = nullptr; // the sensitive words
        SentenceGlossaryFn glossary;
        TranslationScheduler* scheduler = nullptr;
        TranslationHistoryPort* history = nullptr;
        // Required, as is the clock: runs the per-target tasks.
        core::TaskRunner* tasks = nullptr;
    };
    using ResultFn = std::function<void(const TargetTranslationResult&)>;

    explicit TargetTranslation(Deps deps);

    // Runs one task per target ("translate_target_" + label) and returns when
    // all have ended: the non-blank result lines "[EN] text" in target order,
    // joined by "\n". An empty text or no targets returns "" at once. The
    // callback runs on the target's task.
    std::string translateAllTargets(const core::Context& ctx, std::int64_t generation, std::string_view sourceLabel,
        std::string_view text, const std::vector<std::string>& targets, const ResultFn& onResult);

private:
    std::string translateTargetTask(const core::Context& ctx, std::int64_t generation, const std::string& sourceLabel,
        const std::string& sourceCode, const std::string& text, const std::string& label, const ResultFn& onResult);

    Deps m_deps;
};

} // namespace ui
