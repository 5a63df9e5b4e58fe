#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/ChatCompletionsFake.h"
#include "tests/fakes/DashScopeFakes.h"
#include "tests/fakes/MachineTranslationFakes.h"
#include "tests/fakes/WebServiceFake.h"

// Every service the program talks to, faked on 127.0.0.1 with the test CA:
// one DashScope host per region (realtime and inference recognition, speech
// synthesis, chat completions, the model listing), the OpenAI-compatible
// chat service, DeepL, Baidu, Youdao and the web service (primary and
// backup, with one user). The standalone fake-services program runs one of
// these; tests may run one in-process.
namespace fakes {

// One sentence of the built-in speech: what recognition says while it is
// spoken and at its end, and what chat translation makes of it.
struct ScriptSentence {
    std::vector<std::string> interims;
    std::string text;
    // By the target's name in the chat prompt ("English", "Thai"); other
    // targets get "[<target>] <text>".
    std::map<std::string, std::string> translations;
    // Where it lies in the sample audio, in seconds.
    double start = 0;
    double end = 0;
};
const std::vector<ScriptSentence>& builtinSpeechScript();
// The script's translation of the text a chat call asks for, else the echo:
// what the chat service streams by default.
std::string scriptedTranslation(const ChatCall& call);

// 16 kHz mono 16-bit PCM as a WAV file: silence, then a voiced stretch for
// each sentence of the script where the script places it, then silence.
// The recognition services place the sentences from the first sound they
// hear (ScenarioBase::speechStartBytes).
std::string sampleSpeechWAV();

// Credentials the fakes accept (none of them real).
struct FakeCredentials {
    static constexpr std::string_view dashScopeKey = "sk-fake-dashscope";
    static constexpr std::string_view openAIKey = "sk-fake-openai";
    static constexpr std::string_view deepLKey = "fake-deepl-key";
    static constexpr std::string_view baiduAppID = "fake-baidu-app";
    static constexpr std::string_view baiduSecret = "fake-baidu-secret";
    static constexpr std::string_view youdaoAppID = "fake-youdao-app";
    static constexpr std::string_view youdaoSecret = "fake-youdao-secret";
    static constexpr std::string_view webUser = "demo";
    static constexpr std::string_view webPassword = "demo-password";
};

// What a test changes of the services' scripts.
struct FakeServicesOptions {
    // The realtime recognition service's scenarios, one per connection;
    // none: the built-in speech.
    std::vector<RealtimeScenario> realtime;
    // How fast both recognition services listen, for every scenario that
    // sets no pace of its own (ScenarioBase::pace; 0: as audio arrives).
    double recognitionPace = 0;
    // How late both recognition services answer a connection's upgrade, for
    // every scenario that sets no delay of its own (ScenarioBase::acceptAfter).
    std::chrono::milliseconds recognitionOpensAfter { 0 };
};

class FakeServices {
public:
    explicit FakeServices(FakeServicesOptions options = {});
    // Stops the region hosts before the fakes they carry.
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    const std::string& caPem() const;
    // "127.0.0.1:PORT" of a region's host ("beijing" or "singapore").
    std::string regionHost(std::string_view region) const;

    // The overrides file pointing the program at these services.
    std::string overridesJSON() const;
    // Every address served, by a name such as "beijing realtime".
    std::vector<std::pair<std::string, std::string>> addresses() const;

    DashScopeRealtimeFake& realtime() { return *m_realtime; }
    DashScopeInferenceFake& inference() { return *m_inference; }
    ChatCompletionsFake& chat() { return *m_chat; }
    DeepLFake& deepL() { return *m_deepL; }
    BaiduFake& baidu() { return *m_baidu; }
    YoudaoFake& youdao() { return *m_youdao; }
    WebServiceFake& webService() { return *m_web; }
    // The id of the web service's one user ("demo").
    std::int64_t webDemoUser() const { return m_webDemo; }

private:
    // The fakes outlive the hosts that carry their routes.
    std::unique_ptr<DashScopeRealtimeFake> m_realtime;
    std::unique_ptr<DashScopeInferenceFake> m_inference;
    std::unique_ptr<ProbeFake> m_models;
    std::unique_ptr<ChatCompletionsFake> m_chat;
    std::unique_ptr<DeepLFake> m_deepL;
    std::unique_ptr<BaiduFake> m_baidu;
    std::unique_ptr<YoudaoFake> m_youdao;
    std::unique_ptr<WebServiceFake> m_web;
    std::unique_ptr<FakeServer> m_beijing;
    std::unique_ptr<FakeServer> m_singapore;
    std::int64_t m_webDemo = 0;
};

} // namespace fakes
