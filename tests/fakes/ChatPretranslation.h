#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/ChatCompletionsFake.h"

// The speech script's pre-translation requests as the chat fake sees them.
namespace fakes {

// What a pre-translation request asks for: the target as the request names
// it and the source texts in order.
struct PretranslationAsk {
    std::string target;
    std::vector<std::string> sources;
    bool batch = false;
};
std::optional<PretranslationAsk> pretranslationAsk(const ChatCall& call);

// The answer of a translator that gives "[<target>] <source>" for every
// source: {"translations": [...]} for a batch, the one text otherwise;
// nothing for a request that is no pre-translation.
std::optional<std::string> pretranslationEcho(const ChatCall& call);

} // namespace fakes
