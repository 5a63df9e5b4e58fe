#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/meetingdomain/Domain.h"

// The seven built-in meeting domains and the selection of a domain by key.
// The table is a constant; every function here is pure.
namespace meetingdomain {

// general, academic, medical, finance, ai_blockchain, corporate and
// government, in that order; row 0 (general) is the fallback of every key.
const std::vector<Domain>& builtinMeetingDomains();
// The speaker languages for which built-in recognition terms apply.
const std::vector<std::string>& builtinRecognitionTermLanguages();

// The custom scene's translation hint: its heading, the description and the
// fixed instruction block; empty for an empty description without groups.
// The term groups are not part of it.
std::string customTranslationHint(std::string_view description, const std::vector<TermGroup>& groups);

// The domain of a trimmed key ("" is general) and whether the key named one;
// any other key gives general, not found. Keys are case-sensitive.
std::pair<Domain, bool> ByKey(std::string_view key);
// "custom" gives the custom scene's domain, any other key ByKey's domain.
Domain Resolve(std::string_view key, const CustomScene& custom);
// "custom", a built-in key or an empty key.
bool IsKnownKey(std::string_view key);

} // namespace meetingdomain
