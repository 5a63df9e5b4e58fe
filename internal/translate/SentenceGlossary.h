#pragma once

#include <string>
#include <vector>

namespace translate {

struct GlossaryPair {
    std::string Source;
    std::string Target;

    bool operator==(const GlossaryPair&) const = default;
};

// The terminology of one sentence for one target language, picked from the
// meeting's terms (at most 20 entries) and rendered into the chat model's
// prompt. All five lists empty: no glossary.
struct SentenceGlossary {
    std::vector<GlossaryPair> Required;   // translations the operator fixed; must be used
    std::vector<GlossaryPair> Reference;  // domain term pairs, for reference
    std::vector<std::string> Names;       // proper nouns that occur in the sentence
    std::vector<std::string> SourceTerms; // domain terms of the source language in the sentence
    std::vector<std::string> TargetTerms; // canonical domain terms of the target language

    bool empty() const
    {
        return Required.empty() && Reference.empty() && Names.empty() && SourceTerms.empty() && TargetTerms.empty();
    }

    bool operator==(const SentenceGlossary&) const = default;
};

} // namespace translate
