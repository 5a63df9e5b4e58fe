#include "tests/fakes/FakeServices.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include <nlohmann/json.hpp>

#include "tests/fakes/ChatPretranslation.h"
#include "tests/fakes/DashScopeTts.h"

namespace fakes {

namespace {

constexpr int kSampleRate = 16000;

std::size_t audioBytesAt(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kSampleRate)) * 2; }

// One interim a sentence: the program commits an interim that a later one
// follows after a while (0.7 s) ahead of its final, so with two a slow
// service or a busy machine would cut a sentence in two, and a case would
// see a different commit and translation request at each pace.
std::vector<ScriptSentence> makeScript()
{
    std::vector<ScriptSentence> s {
        { { "大家好，欢迎参加" }, "大家好，欢迎参加本次会议。",
            { { "English", "Hello everyone, welcome to this meeting." },
                { "Thai", "สวัสดีทุกท่าน ยินดีต้อนรับสู่การประชุมครั้งนี้" } } },
        { { "今天我们讨论" }, "今天我们讨论实时翻译。",
            { { "English", "Today we will discuss real-time translation." },
                { "Thai", "วันนี้เราจะหารือเรื่องการแปลแบบเรียลไทม์" } } },
        { { "谢谢" }, "谢谢大家。", { { "English", "Thank you all." }, { "Thai", "ขอบคุณทุกท่าน" } } },
    };
    double at = 0.5;
    for (auto& sentence : s) {
        sentence.start = at;
        sentence.end = at + 1.5;
        at = sentence.end + 0.3;
    }
    return s;
}

// When each interim and the final of a sentence are due.
double interimAt(const ScriptSentence& s, std::size_t i)
{
    return s.start + (s.end - s.start) * static_cast<double>(i + 1) / static_cast<double>(s.interims.size() + 1);
}

// Where a moment of the recording lies from the start of its speech: the
// services place the script by the speech they hear, so however late the
// program's stream began, a sentence is recognised when its sound came.
std::size_t speechBytesAt(double seconds) { return audioBytesAt(seconds - builtinSpeechScript().front().start); }

RealtimeScenario realtimeScript()
{
    RealtimeScenario sc;
    sc.record = false;
    sc.speechStartBytes = audioBytesAt(builtinSpeechScript().front().start);
    for (const auto& s : builtinSpeechScript()) {
        for (std::size_t i = 0; i < s.interims.size(); ++i)
            sc.steps.push_back({ speechBytesAt(interimAt(s, i)), realtimeInterim(s.interims[i], "") });
        sc.steps.push_back({ speechBytesAt(s.end), realtimeFinal(s.text) });
    }
    return sc;
}

InferenceScenario inferenceScript()
{
    InferenceScenario sc;
    sc.record = false;
    sc.speechStartBytes = audioBytesAt(builtinSpeechScript().front().start);
    std::int64_t id = 0;
    for (const auto& s : builtinSpeechScript()) {
        ++id;
        for (std::size_t i = 0; i < s.interims.size(); ++i)
            sc.steps.push_back({ speechBytesAt(interimAt(s, i)), s.interims[i], false, false, id });
        sc.steps.push_back({ speechBytesAt(s.end), s.text, true, false, id });
    }
    return sc;
}

// The options' pace and delay on every scenario that sets none.
template<class Scenario>
std::vector<Scenario> tuned(std::vector<Scenario> scenarios, const FakeServicesOptions& options)
{
    for (auto& sc : scenarios) {
        if (sc.pace <= 0)
            sc.pace = options.recognitionPace;
        if (sc.acceptAfter.count() <= 0)
            sc.acceptAfter = options.recognitionOpensAfter;
    }
    return scenarios;
}


// A session whose first message another handler already read: it is handed
// out again before anything new.
class ReplayFirst final : public WsSession {
public:
    ReplayFirst(WsSession& inner, net::WsMessage first)
        : m_inner(inner)
        , m_first(std::move(first))
    {
    }
    const HttpRequest& request() const override { return m_inner.request(); }
    void refuse(int status, std::string_view body) override { m_inner.refuse(status, body); }
    core::Result<void> accept(const net::Headers& headers) override { return m_inner.accept(headers); }
    core::Result<net::WsMessage> receive(std::chrono::milliseconds timeout) override
    {
        if (m_replayed)
            return m_inner.receive(timeout);
        m_replayed = true;
        return m_first;
    }
    core::Result<void> sendText(std::string_view text) override { return m_inner.sendText(text); }
    core::Result<void> sendBinary(std::string_view bytes) override { return m_inner.sendBinary(bytes); }
    core::Result<void> close(int code, std::string_view reason) override { return m_inner.close(code, reason); }
    void drop() override { m_inner.drop(); }

private:
    WsSession& m_inner;
    net::WsMessage m_first;
    bool m_replayed = false;
};

bool asksForSynthesis(const net::WsMessage& m)
{
    auto j = nlohmann::json::parse(m.data, nullptr, false);
    return j.is_object() && j.contains("payload") && j["payload"].is_object() && j["payload"].value("task", "") == "tts";
}

std::string le16(std::uint16_t v) { return { static_cast<char>(v & 0xff), static_cast<char>(v >> 8) }; }
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v & 0xffff)) + le16(static_cast<std::uint16_t>(v >> 16)); }

} // namespace

// The script's translation of the text a chat call asks for, else the echo.
std::string scriptedTranslation(const ChatCall& call)
{
    // Pre-translations of a speech script come back as arrays.
    if (auto pre = pretranslationEcho(call))
        return *pre;
    std::string echo = ChatCompletionsFake::echoOf(call);
    auto close = echo.find("] ");
    if (!echo.starts_with('[') || close == std::string::npos)
        return echo;
    std::string target = echo.substr(1, close - 1);
    std::string text = echo.substr(close + 2);
    for (const auto& s : builtinSpeechScript()) {
        if (s.text != text)
            continue;
        if (auto t = s.translations.find(target); t != s.translations.end())
            return t->second;
    }
    return echo;
}

const std::vector<ScriptSentence>& builtinSpeechScript()
{
    static const std::vector<ScriptSentence> script = makeScript();
    return script;
}

std::string sampleSpeechWAV()
{
    const auto& script = builtinSpeechScript();
    const double total = script.back().end + 0.5;
    const std::size_t n = static_cast<std::size_t>(total * kSampleRate);
    std::string pcm;
    pcm.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double v = 0;
        for (const auto& s : script) {
            if (t < s.start || t >= s.end)
                continue;
            // Syllables of a fifth of a second, each on its own pitch and
            // swelling and fading like a voice.
            double into = t - s.start;
            int syllable = static_cast<int>(into / 0.2);
            double phase = (into - syllable * 0.2) / 0.2;
            double pitch = 180.0 + 40.0 * (syllable % 4);
            double envelope = std::sin(std::numbers::pi * phase);
            v = 0.3 * envelope * (std::sin(2 * std::numbers::pi * pitch * t) + 0.4 * std::sin(4 * std::numbers::pi * pitch * t));
        }
        auto sample = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        pcm += le16(static_cast<std::uint16_t>(sample));
    }
    std::string fmt = le16(1) + le16(1) + le32(kSampleRate) + le32(kSampleRate * 2) + le16(2) + le16(16);
    std::string body = "WAVE" + std::string("fmt ") + le32(static_cast<std::uint32_t>(fmt.size())) + fmt + "data"
        + le32(static_cast<std::uint32_t>(pcm.size())) + pcm;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

FakeServices::FakeServices(FakeServicesOptions options)
    : m_realtime(std::make_unique<DashScopeRealtimeFake>(
          tuned(options.realtime.empty() ? std::vector { realtimeScript() } : options.realtime, options)))
    , m_inference(std::make_unique<DashScopeInferenceFake>(tuned(std::vector { inferenceScript() }, options)))
    , m_models(std::make_unique<ProbeFake>(200, std::chrono::milliseconds(0)))
    , m_chat(std::make_unique<ChatCompletionsFake>())
    , m_deepL(std::make_unique<DeepLFake>(std::string(FakeCredentials::deepLKey)))
    , m_baidu(std::make_unique<BaiduFake>(std::string(FakeCredentials::baiduAppID), std::string(FakeCredentials::baiduSecret)))
    , m_youdao(std::make_unique<YoudaoFake>(std::string(FakeCredentials::youdaoAppID), std::string(FakeCredentials::youdaoSecret)))
    , m_web(std::make_unique<WebServiceFake>())
    , m_beijing(std::make_unique<FakeServer>())
    , m_singapore(std::make_unique<FakeServer>())
{
    ChatReply reply;
    reply.content = scriptedTranslation;
    m_chat->setDefaultReply(std::move(reply));
    m_webDemo = m_web->addUser(std::string(FakeCredentials::webUser), std::string(FakeCredentials::webPassword), "demo@example.com");

    for (FakeServer* host : { m_beijing.get(), m_singapore.get() }) {
        m_realtime->mount(*host);
        m_models->mount(*host);
        m_chat->mount(*host);
        // Recognition and synthesis share the path; the run-task tells them apart.
        host->websocket("/api-ws/v1/inference", [this](WsSession& s) {
            auto first = s.receive(std::chrono::seconds(60));
            if (!first)
                return;
            bool synthesis = asksForSynthesis(*first);
            ReplayFirst replay(s, std::move(*first));
            if (synthesis)
                playDashScopeTts(replay, TtsScenario {});
            else
                m_inference->serve(replay);
        });
    }
}

FakeServices::~FakeServices()
{
    m_chat->releaseStalls();
    m_beijing->stop();
    m_singapore->stop();
}

const std::string& FakeServices::caPem() const { return m_beijing->caPem(); }

std::string FakeServices::regionHost(std::string_view region) const
{
    const FakeServer& s = region == "beijing" ? *m_beijing : *m_singapore;
    return "127.0.0.1:" + std::to_string(s.port());
}

std::string FakeServices::overridesJSON() const
{
    using Json = nlohmann::ordered_json;
    // The program asks "<workspace id>.<suffix>" for a workspace's host:
    // splitting the loopback address between the two lands every workspace
    // of a region on that region's host, whose certificate names 127.0.0.1.
    auto region = [&](std::string_view name) {
        auto port = std::to_string(name == "beijing" ? m_beijing->port() : m_singapore->port());
        return Json { { "default_host", regionHost(name) }, { "workspace_host_suffix", "1:" + port },
            { "default_workspace_id", "127.0.0" } };
    };
    Json j;
    j["regions"] = Json { { "beijing", region("beijing") }, { "singapore", region("singapore") } };
    j["translate_endpoints"] = Json { { "chat_completions", m_chat->endpoint() }, { "baidu", m_baidu->endpoint() },
        { "deepl", m_deepL->endpoint() }, { "youdao", m_youdao->endpoint() } };
    j["extra_ca_pem"] = caPem();
    j["server_base_url"] = m_web->baseURL(WebPort::Primary);
    j["server_backup_url"] = m_web->baseURL(WebPort::Backup);
    return j.dump(2);
}

std::vector<std::pair<std::string, std::string>> FakeServices::addresses() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string region : { "beijing", "singapore" }) {
        std::string host = regionHost(region);
        out.emplace_back(region + " realtime", "wss://" + host + "/api-ws/v1/realtime");
        out.emplace_back(region + " inference", "wss://" + host + "/api-ws/v1/inference");
        out.emplace_back(region + " chat", "https://" + host + "/compatible-mode/v1/chat/completions");
        out.emplace_back(region + " models", "https://" + host + "/compatible-mode/v1/models");
    }
    out.emplace_back("chat completions", m_chat->endpoint());
    out.emplace_back("deepl", m_deepL->endpoint());
    out.emplace_back("baidu", m_baidu->endpoint());
    out.emplace_back("youdao", m_youdao->endpoint());
    out.emplace_back("web service", m_web->baseURL(WebPort::Primary));
    out.emplace_back("web service backup", m_web->baseURL(WebPort::Backup));
    return out;
}

} // namespace fakes
