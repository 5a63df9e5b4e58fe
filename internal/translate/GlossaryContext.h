#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/core/Context.h"
#include "internal/translate/SentenceGlossary.h"

namespace translate {

// A context carrying the glossary, or `ctx` itself when all five lists are empty.
core::Context WithSentenceGlossary(const core::Context& ctx, std::vector<GlossaryPair> required,
    std::vector<GlossaryPair> reference, std::vector<std::string> names, std::vector<std::string> sourceTerms,
    std::vector<std::string> targetTerms);
core::Context WithSentenceGlossary(const core::Context& ctx, SentenceGlossary glossary);

// The glossary the context carries, or null.
std::shared_ptr<const SentenceGlossary> sentenceGlossaryFromContext(const core::Context& ctx);

} // namespace translate
