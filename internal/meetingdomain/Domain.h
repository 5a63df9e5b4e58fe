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

// The operator's own scene: a whitespace-normalised description of at most
// 200 characters and cleaned term groups (build it with NewCustomScene).
struct CustomScene {
    std::string Description;
    std::vector<TermGroup> Groups;

    // Key "custom", label "自定义", the custom hint, the description as
    // recognition context and copies of the groups.
    meetingdomain::Domain Domain() const;

    bool operator==(const CustomScene&) const = default;
};

// The chat-completions service that generates terms and analyses scripts.
struct LLMEndpoint {
    std::string Endpoint; // the full URL of the chat-completions endpoint
    std::string APIKey;
    std::string Model;

    bool operator==(const LLMEndpoint&) const = default;
};

} // namespace meetingdomain
