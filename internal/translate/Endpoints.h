#pragma once

#include <string>

#include "internal/dashscope/Region.h"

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

// Every host translation may talk to by default. The application context
// holds the hosts in force (tests and the standalone fake runner point them
// at fakes) and passes them to whatever settles a configuration or builds a
// translator.
struct ServiceHosts {
    DefaultEndpoints endpoints = builtinDefaultEndpoints();
    dashscope::RegionSettings regions = dashscope::defaultRegionSettings();
};
// The built-in hosts, built once and never changed.
const ServiceHosts& builtinServiceHosts();

} // namespace translate
