#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/core/Context.h"

namespace translate {

struct GlossaryPair {
    std::string Source;
    std::string Target;
};

// The terms of one sentence for one target language. All five lists empty
// means there is no glossary.
struct SentenceGlossary {
    std::vector<GlossaryPair> Required;   // fixed by the operator: must be used
    std::vector<GlossaryPair> Reference;  // domain term pairs, for reference
    std::vector<std::string> Names;       // proper nouns that occur in the sentence
    std::vector<std::string> SourceTerms; // source-language domain terms in the sentence
    std::vector<std::string> TargetTerms; // canonical target-language domain terms

    bool empty() const
    {
        return Required.empty() && Reference.empty() && Names.empty() && SourceTerms.empty() && TargetTerms.empty();
    }
};

// A context carrying the glossary, or `ctx` itself when all five lists are empty.
core::Context WithSentenceGlossary(const core::Context& ctx, std::vector<GlossaryPair> required,
    std::vector<GlossaryPair> reference, std::vector<std::string> names, std::vector<std::string> sourceTerms,
    std::vector<std::string> targetTerms);
core::Context WithSentenceGlossary(const core::Context& ctx, SentenceGlossary glossary);

// The glossary the context carries, or null.
std::shared_ptr<const SentenceGlossary> sentenceGlossaryFromContext(const core::Context& ctx);

} // namespace translate
