#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Strings.h"
#include "internal/meetingdomain/Domain.h"

namespace meetingdomain {

// Whether two language labels name one language.
using SameLanguageFn = std::function<bool(std::string_view, std::string_view)>;

// The domain's terms for a language: its built-in recognition terms when the
// language is 中文 or 粤语, then every term group of no language or that
// language. Without a test, two trimmed labels that are equal name one
// language.
inline std::vector<std::string> RecognitionTermsFor(const Domain& domain, std::string_view language,
    const SameLanguageFn& same = {})
{
    auto sameAs = [&](std::string_view a, std::string_view b) {
        return same ? same(a, b) : core::trimSpace(a) == core::trimSpace(b);
    };
    std::vector<std::string> out;
    if (!domain.RecognitionTerms.empty() && (sameAs(language, "中文") || sameAs(language, "粤语")))
        out = domain.RecognitionTerms;
    for (const auto& group : domain.TermGroups) {
        if (core::trimSpace(group.Lang).empty() || sameAs(group.Lang, language))
            out.insert(out.end(), group.Terms.begin(), group.Terms.end());
    }
    return out;
}

// The first list, then the second, each entry trimmed; blanks and exact
// repeats dropped, the first occurrence kept.
inline std::vector<std::string> MergeHotwords(const std::vector<std::string>& first, const std::vector<std::string>& second)
{
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const auto* list : { &first, &second }) {
        for (const auto& entry : *list) {
            std::string_view t = core::trimSpace(entry);
            if (t.empty() || seen.contains(t))
                continue;
            seen.emplace(t);
            out.emplace_back(t);
        }
    }
    return out;
}

} // namespace meetingdomain
