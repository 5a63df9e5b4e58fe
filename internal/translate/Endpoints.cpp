#include "internal/translate/Endpoints.h"

#include <memory>
#include <mutex>

namespace translate {

namespace {
std::mutex g_mu;
std::shared_ptr<const DefaultEndpoints> g_endpoints;
}

DefaultEndpoints builtinDefaultEndpoints()
{
    return {
        .openAIChat = "https://api.openai.com/v1/chat/completions",
        .baidu = "https://fanyi-api.baidu.com/api/trans/vip/translate",
        .deepL = "https://api.deepl.com/v2/translate",
        .youdao = "https://openapi.youdao.com/api",
    };
}

DefaultEndpoints defaultEndpoints()
{
    std::lock_guard lock(g_mu);
    if (!g_endpoints)
        g_endpoints = std::make_shared<const DefaultEndpoints>(builtinDefaultEndpoints());
    return *g_endpoints;
}

void setDefaultEndpoints(DefaultEndpoints endpoints)
{
    auto next = std::make_shared<const DefaultEndpoints>(std::move(endpoints));
    std::lock_guard lock(g_mu);
    g_endpoints = std::move(next);
}

} // namespace translate
