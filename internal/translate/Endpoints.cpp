/*
 * Supplies the built-in provider addresses and one shared set of default hosts.
 */
#include "internal/translate/Endpoints.h"

namespace translate {

DefaultEndpoints builtinDefaultEndpoints()
{
    return {
        .openAIChat = "https://api.openai.com/v1/chat/completions",
        .baidu = "https://fanyi-api.baidu.com/api/trans/vip/translate",
        .deepL = "https://api.deepl.com/v2/translate",
        .youdao = "https://openapi.youdao.com/api",
    };
}

const ServiceHosts& builtinServiceHosts()
{
    // Initialised on the first call, thread-safely; the returned reference stays valid afterwards.
    static const ServiceHosts builtin;
    return builtin;
}

} // namespace translate
