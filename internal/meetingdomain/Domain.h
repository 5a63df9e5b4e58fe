#pragma once

#include <string>
#include <vector>

namespace meetingdomain {

// The terms of one language of a custom or account scene; an empty Lang
// means every language.
struct TermGroup {
    std::string Lang;
    std::vector<std::string> Terms;

    bool operator==(const TermGroup&) const = default;
};

// One meeting domain as recognition and translation see it.
struct Domain {
    std::string Key;
    std::string Label;
    std::string TranslationHint;
    std::vector<std::string> RecognitionTerms;
    std::string RecognitionContext;
    std::vector<TermGroup> TermGroups;

    bool operator==(const Domain&) const = default;
};

} // namespace meetingdomain
