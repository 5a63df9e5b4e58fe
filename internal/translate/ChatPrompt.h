#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/translate/GlossaryContext.h"

// The prompts and the request body of the chat-completions translator, as
// pure functions of their inputs.
namespace translate {

namespace prompt {
extern const std::string_view BlockA;
extern const std::string_view Rule11;
extern const std::string_view BlockB;
extern const std::string_view BlockC;
extern const std::string_view ReferenceTermsRule;
}

// One remembered translation of a language pair.
struct ContextSnapshot {
    std::string sourceText;
    std::string translatedText;
};

// The English prompt name of a language ("Chinese (Simplified)", "Thai" ...):
// one of the 21 names unchanged, else through NormalizeLanguage; empty when
// the language is not known.
std::string normalizeChatCompletionsLanguage(std::string_view lang);

// "English->Thai"; "__legacy__" when either name is empty.
std::string contextPairKey(std::string_view sourceName, std::string_view targetName);

// Blocks A, rule 11, B and, for a Chinese (Simplified) speaker, C; then the
// domain hint when it is not empty.
std::string buildSystemPromptText(std::string_view sourceName, std::string_view targetName, std::string_view domainHint);

// The per-sentence terms appended to the system prompt; empty without a
// glossary.
std::string sentenceGlossaryBlock(const SentenceGlossary* glossary);

// The user message: recent history of the pair, the previous translation as
// a correction reference when it is of another text, then the text. With
// neither it is the bare text.
std::string formatUserPrompt(const std::vector<ContextSnapshot>& history, const std::optional<ContextSnapshot>& previous,
    std::string_view text);

// Models that must be asked not to think first (qwen3.x flash models).
bool requiresThinkingDisabled(std::string_view model);

// The streamed chat-completion request, keys in alphabetical order.
std::string chatRequestBody(std::string_view model, std::string_view systemPrompt, std::string_view userPrompt);

// Drops invalid UTF-8 sequences and trims.
std::string validTrimmed(std::string_view s);
// validTrimmed, also without any U+FFFD.
std::string cleanStreamOutput(std::string_view s);

} // namespace translate
