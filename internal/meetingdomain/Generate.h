#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/meetingdomain/Domain.h"
#include "internal/meetingdomain/Terms.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/RuntimeConfig.h"

namespace net {
class HttpClient;
}

// Term groups for a scene description, asked of a chat-completions model.
namespace meetingdomain {

// The system message of a term-generation request.
std::string_view termGenerationPrompt();

// Asks the endpoint's model for the terms a meeting of the described scene
// will use in each language and returns them as cleaned groups labelled with
// the requested languages (blank languages dropped; none asks for 中文).
// Blocks until the answer, the context's cancellation or its deadline.
// Without `http` a client of its own is used. The key is sent only over
// https or to a loopback host.
core::Result<std::vector<TermGroup>> GenerateTerms(const core::Context& ctx, net::HttpClient* http,
    const LLMEndpoint& endpoint, std::string_view description, const std::vector<std::string>& languages,
    const SameLanguageFn& same);

// The groups of a model's answer: the text from the first "{" to the last
// "}" read as an object of language -> terms, each key matched to the first
// requested language it names; unmatched keys are ignored. Fails only when
// the text holds no such object.
core::Result<std::vector<TermGroup>> parseTermGroupsJSON(std::string_view content,
    const std::vector<std::string>& languages, const SameLanguageFn& same);

// The languages a scene's terms are generated for: the speaker language,
// then each target that names a language not yet listed.
std::vector<std::string> meetingLanguages(std::string_view speakerLanguage, const std::vector<std::string>& targets,
    const SameLanguageFn& same);

struct TermLanguageCoverage {
    std::vector<std::string> missing; // listed languages no group with terms names
    std::vector<std::string> extra;   // group languages (with terms) outside the list
};
TermLanguageCoverage termLanguageCoverage(const std::vector<TermGroup>& groups, const std::vector<std::string>& languages,
    const SameLanguageFn& same);

// The first configured chat-completions section of the translation settings
// (qwen35_flash, dashscope, chat_completions) as the term-generation model;
// nothing when none has a key.
std::optional<LLMEndpoint> termGenerationEndpoint(const translate::RuntimeConfig& settings,
    const translate::ServiceHosts& hosts = translate::builtinServiceHosts());

} // namespace meetingdomain
