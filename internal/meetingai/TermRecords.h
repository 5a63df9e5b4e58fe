#pragma once

#include <cstdint>
#include <string>

namespace meetingai {

// One translation term offered to the matcher.
struct TermPair {
    std::int64_t SceneID = 0; // 0 for a general term, else the account scene it belongs to
    std::string SourceLang;   // language name or code of the source side, as stored
    std::string TargetLang;
    std::string Source;       // the term as the speaker says it
    std::string Target;       // its required rendering

    bool operator==(const TermPair&) const = default;
};

// One recognition term offered to RecognitionTerms.
struct ASRTerm {
    std::int64_t SceneID = 0;
    std::string Language;
    std::string Term;
};

// One changed span between a produced sentence and its corrected version.
struct CorrectionFragment {
    std::string Misheard; // empty for a pure insertion
    std::string Correct;  // empty for a pure deletion

    bool operator==(const CorrectionFragment&) const = default;
};

} // namespace meetingai
