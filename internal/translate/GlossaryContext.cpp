/*
 * Attaches the terms of one sentence to a context and reads them back, so they travel with the
 * call instead of through extra parameters.
 */
#include "internal/translate/GlossaryContext.h"

namespace translate {

core::Context WithSentenceGlossary(const core::Context& ctx, std::vector<GlossaryPair> required,
    std::vector<GlossaryPair> reference, std::vector<std::string> names, std::vector<std::string> sourceTerms,
    std::vector<std::string> targetTerms)
{
    // The order must follow the members of SentenceGlossary; lists of the same type would swap
    // without a compile error.
    SentenceGlossary g { std::move(required), std::move(reference), std::move(names), std::move(sourceTerms),
        std::move(targetTerms) };
    return WithSentenceGlossary(ctx, std::move(g));
}

core::Context WithSentenceGlossary(const core::Context& ctx, SentenceGlossary glossary)
{
    if (glossary.empty())
        return ctx;
    return ctx.withValue(std::make_shared<const SentenceGlossary>(std::move(glossary)));
}

std::shared_ptr<const SentenceGlossary> sentenceGlossaryFromContext(const core::Context& ctx)
{
    return ctx.value<SentenceGlossary>();
}

} // namespace translate
