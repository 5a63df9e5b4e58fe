#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/meetingai/TermRecords.h"
#include "internal/meetingdomain/Domain.h"
#include "internal/translate/SentenceGlossary.h"

namespace meetingai {

// The inputs of every sentence's glossary: one immutable record, replaced
// whole whenever the meeting domain's recognition terms are applied.
struct SentenceGlossarySource {
    meetingdomain::Domain domain;     // only its term groups are read
    std::vector<std::string> hotwords; // the operator's own hot words
    std::int64_t userSceneID = 0;      // the account's current scene, 0 = none
    std::vector<TermPair> userTerms;   // the account's term pairs
};

// The glossary of one sentence for one target language: the operator's
// required pairs, then proper nouns (hot words and untagged domain terms),
// then domain pairs for reference (or source terms with target terms when
// the domain's lists do not pair up), 20 entries at most. Empty without a
// source or for a blank sentence.
translate::SentenceGlossary buildSentenceGlossary(const SentenceGlossarySource* source, std::string_view sourceLang,
    std::string_view targetLang, std::string_view sentence);

// The current glossary source, shared between the meeting-term code (which
// stores a new record) and the per-target translation tasks (which build
// glossaries from it concurrently). Empty until the first store.
class SentenceGlossarySources {
public:
    void store(std::shared_ptr<const SentenceGlossarySource> source) { m_current.store(std::move(source)); }
    std::shared_ptr<const SentenceGlossarySource> load() const { return m_current.load(); }

    translate::SentenceGlossary sentenceGlossaryFor(std::string_view sourceLang, std::string_view targetLang, std::string_view sentence) const
    {
        auto current = load();
        return buildSentenceGlossary(current.get(), sourceLang, targetLang, sentence);
    }

private:
    std::atomic<std::shared_ptr<const SentenceGlossarySource>> m_current;
};

// Display lines of the domain's terms for the meeting AI console: pairs per
// target language, a count-mismatch notice, the source terms alone when
// there is no target, then the untagged terms.
std::vector<std::string> meetingSceneTermLines(std::string_view sourceLang, const std::vector<std::string>& targetLangs,
    const meetingdomain::Domain& domain);

} // namespace meetingai
