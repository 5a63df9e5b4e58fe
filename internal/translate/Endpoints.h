#pragma once

#include <string>

namespace translate {

// The default endpoint of each non-DashScope provider. They are settings so
// that every provider can run against a local fake; the paths are fixed by
// the services.
struct DefaultEndpoints {
    std::string openAIChat; // .../v1/chat/completions
    std::string baidu;      // .../api/trans/vip/translate
    std::string deepL;      // .../v2/translate
    std::string youdao;     // .../api
};

DefaultEndpoints builtinDefaultEndpoints();
// The endpoints in force; safe from any thread.
DefaultEndpoints defaultEndpoints();
void setDefaultEndpoints(DefaultEndpoints endpoints);

} // namespace translate
