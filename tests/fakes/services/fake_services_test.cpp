/*
 * Tests the fake services from the outside and from within. The first test spawns the built
 * program, reads its printed lines up to "# ready", and follows the addresses, CA file, overrides
 * and sample audio they name until it ends the child with SIGTERM. The second creates FakeServices
 * in its own process and talks to it through the translator and a WebSocket client. Both apply the
 * overrides to translate::ServiceHosts, so the URLs under test are the ones the clients resolve.
 * TempDir and HangGuard clean up when an assertion leaves the first test early.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "internal/audio/TestAudio.h"
#include "internal/billing/ServiceOverrides.h"
#include "internal/core/Files.h"
#include "internal/dashscope/Region.h"
#include "internal/net/HttpClient.h"
#include "internal/net/WebSocketClient.h"
#include "internal/platform/ChildProcess.h"
#include "internal/translate/Providers.h"
#include "tests/fakes/FakeServices.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only names the folder; nothing here creates it. The random suffix keeps parallel runs apart.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("fake-services-" + std::to_string(std::random_device()()));
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Kills the child if the test has not finished with it within a minute (the
// only time limit, against a hang) or left it running after a failure.
struct HangGuard {
    platform::ChildProcess& child;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    // Must stay the last member: it starts running during construction, when mu, cv and done have
    // to exist, and as the first member destroyed it is joined before they go. On a timeout the
    // kill closes the child's output, so a blocked readUntilReady returns and the test fails
    // instead of hanging.
    std::jthread thread { [this] {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, 60s, [&] { return done; }))
            child.kill();
    } };
    ~HangGuard()
    {
        {
            // done changes under the lock so the watcher cannot miss it between testing the
            // condition and going to sleep.
            std::lock_guard lock(mu);
            done = true;
        }
        cv.notify_all();
        child.kill();
    }
};

// Standard output up to the "# ready" line, or all of it when the program
// ends first.
std::vector<std::string> readUntilReady(platform::ChildProcess& child)
{
    std::vector<std::string> lines;
    // Holds the part of a line not yet ended, since one read may stop at "# rea" and the next
    // bring "dy". Text without a final line feed is dropped when the output ends.
    std::string pending;
    std::uint8_t buf[4096];
    for (;;) {
        auto n = child.readStdout(buf);
        if (!n || *n == 0)
            return lines;
        pending.append(reinterpret_cast<const char*>(buf), *n);
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            if (lines.back() == "# ready")
                return lines;
        }
    }
}

std::string unquoted(std::string v)
{
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
        return v.substr(1, v.size() - 2);
    return v;
}

// The program as a newcomer runs it: every address it prints answers over
// TLS with the CA it wrote, the overrides file reads, points every region
// host, workspace and endpoint at those addresses, and the sample is audio
// the test source accepts. SIGTERM ends it cleanly.
TEST(FakeServicesProgram, EveryPrintedAddressAnswersWithThePrintedCA)
{
    // Destroyed after guard and child, so the process has been told to die before its folder is
    // removed.
    TempDir dir;
    platform::SpawnOptions opts;
    opts.program = FAKE_SERVICES_PATH;
    opts.args = { (dir.path / "run").string() };
    opts.pipeStdin = false;
    opts.pipeStderr = false;
    auto child = platform::defaultLauncher().spawn(opts);
    ASSERT_TRUE(child) << child.error().message();
    HangGuard guard { **child };

    auto lines = readUntilReady(**child);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "# ready");

    std::map<std::string, std::string> exports;
    std::vector<std::pair<std::string, std::string>> addresses;
    std::string caPath;
    for (const auto& line : lines) {
        if (line.starts_with("export ")) {
            auto eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            // With export A='b' the = is at index 8, so the name is the one character from 7 and
            // the value is b without its quotes.
            exports[line.substr(7, eq - 7)] = unquoted(line.substr(eq + 1));
        } else if (line.starts_with("# address ")) {
            auto sp = line.rfind(' ');
            addresses.emplace_back(line.substr(10, sp - 10), line.substr(sp + 1));
        } else if (line.starts_with("# ca ")) {
            caPath = line.substr(5);
        }
    }
    for (const char* name : { "SIMULTALK_SERVICE_OVERRIDES", "SIMULTALK_TEST_AUDIO", "DASHSCOPE_API_KEY", "DEEPL_API_KEY" })
        EXPECT_TRUE(exports.contains(name)) << name;
    auto ca = core::readFile(caPath);
    ASSERT_TRUE(ca) << caPath;

    // Trusting only the system's certificates and the printed CA.
    net::HttpClient client({ *ca });
    std::set<std::string> served;
    ASSERT_EQ(addresses.size(), 14u);
    for (const auto& [name, url] : addresses) {
        // An HTTP client cannot open wss, but both schemes run over TLS, so a plain request to the
        // same host and path shows that the listener answers.
        std::string https = url.starts_with("wss://") ? "https://" + url.substr(6) : url;
        served.insert(https);
        net::Request req;
        req.url = https;
        auto got = client.send(core::Context::background(), req);
        ASSERT_TRUE(got) << name << " " << url << ": " << got.error().message();
        // Any HTTP status will do, an error included; what matters is the TLS handshake against
        // the CA and an answer.
        EXPECT_GT(got->status, 0) << name;
    }

    auto overrides = billing::readServiceOverrides(exports["SIMULTALK_SERVICE_OVERRIDES"]);
    ASSERT_TRUE(overrides) << overrides.error().message();
    EXPECT_EQ(overrides->extraCaPem, *ca);
    translate::ServiceHosts hosts;
    overrides->applyTo(hosts);
    // Compares whole URLs in the https form stored in served, so a matching host with a different
    // path does not pass.
    auto isServed = [&](std::string url) {
        if (url.starts_with("wss://"))
            url = "https://" + url.substr(6);
        return served.contains(url);
    };
    for (std::string region : { "beijing", "singapore" }) {
        const auto& s = hosts.regions;
        auto ws = dashscope::DefaultWorkspaceID(s, region);
        for (const auto& url : { dashscope::ASRBaseURL(s, region), dashscope::ASRBaseURLForWorkspace(s, region, ws),
                 dashscope::InferenceBaseURLForWorkspace(s, region, ws), dashscope::InferenceBaseURLForWorkspace(s, region, ""),
                 dashscope::LLMEndpoint(s, region), dashscope::LLMEndpointForWorkspace(s, region, ws),
                 dashscope::probeEndpoint(s, region) })
            EXPECT_TRUE(isServed(url)) << region << ": " << url;
    }
    // The loop above would also pass if both regions resolved to one address; this rules that out
    // for recognition.
    EXPECT_NE(dashscope::ASRBaseURL(hosts.regions, "beijing"), dashscope::ASRBaseURL(hosts.regions, "singapore"));
    for (const auto& url : { hosts.endpoints.openAIChat, hosts.endpoints.baidu, hosts.endpoints.deepL, hosts.endpoints.youdao })
        EXPECT_TRUE(isServed(url)) << url;
    auto web = billing::LoadServerBaseURLs(overrides->serverOverride());
    ASSERT_TRUE(web);
    ASSERT_EQ(web->size(), 2u);
    for (const auto& url : *web)
        EXPECT_TRUE(isServed(url)) << url;

    auto pcm = audio::readPCM16MonoWAV(exports["SIMULTALK_TEST_AUDIO"]);
    ASSERT_TRUE(pcm) << pcm.error().message();
    // 32000 is the bytes in a second of 16 kHz mono 16-bit audio: a script ending at 10 s needs at
    // least 320000.
    EXPECT_GE(pcm->size(), static_cast<std::size_t>(fakes::builtinSpeechScript().back().end * 32000));

    ASSERT_EQ(::kill((*child)->pid(), SIGTERM), 0);
    auto status = (*child)->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->describe();
}

} // namespace

namespace {

// In-process, through the program's own clients: the DashScope chat of a
// region (on its default workspace) gives each target the script's fixed
// translation, and the shared inference path tells synthesis from
// recognition by the run-task.
TEST(FakeServices, ScriptedTranslationAndOneInferencePathForRecognitionAndSynthesis)
{
    fakes::FakeServices services;
    auto overrides = billing::parseServiceOverrides(services.overridesJSON());
    ASSERT_TRUE(overrides) << overrides.error().message();
    translate::ProviderSettings settings;
    overrides->applyTo(settings.hosts);
    settings.client = std::make_shared<net::HttpClient>(net::HttpClientOptions { overrides->extraCaPem });
    // Supplies only this key and an empty string for other names, whatever the machine's
    // environment holds.
    settings.env = [](std::string_view name) {
        return name == "DASHSCOPE_API_KEY" ? std::string(fakes::FakeCredentials::dashScopeKey) : std::string();
    };
    translate::RuntimeConfig cfg;
    cfg.DashScope.Region = "beijing";
    auto translator = translate::NewByProvider("dashscope", cfg, settings);
    ASSERT_TRUE(translator) << translator.error().message();
    const auto& first = fakes::builtinSpeechScript().front();
    auto ctx = core::Context::background();
    // English and Thai have translations in the script; Japanese expects the form with the
    // target's name in brackets before the source text.
    for (const auto& [target, want] : { std::pair { "英语", first.translations.at("English") },
             std::pair { "泰语", first.translations.at("Thai") }, std::pair { "日语", "[Japanese] " + first.text } }) {
        auto got = (*translator)->Translate(ctx, "中文", target, first.text);
        ASSERT_TRUE(got) << target << ": " << got.error().message();
        EXPECT_EQ(*got, want) << target;
    }
    ASSERT_EQ(services.chat().callCount(), 3u);
    EXPECT_EQ(services.chat().calls().front().authorization, "Bearer " + std::string(fakes::FakeCredentials::dashScopeKey));

    const auto url = dashscope::InferenceBaseURLForWorkspace(settings.hosts.regions, "singapore",
        dashscope::DefaultWorkspaceID(settings.hosts.regions, "singapore"));
    // Opens its own connection, runs one task and returns up to events messages in short form:
    // "audio" for a binary one, otherwise the event name, a space and the sentence text, which is
    // empty for events without one. It returns early when a read fails.
    auto talk = [&](std::string_view task, std::string_view audio, std::size_t events) {
        net::WsConnectOptions o;
        o.url = url;
        o.extraCaPem = overrides->extraCaPem;
        auto ws = net::WebSocketClient::connect(ctx, o);
        EXPECT_TRUE(ws) << ws.error().message();
        std::vector<std::string> heard;
        if (!ws)
            return heard;
        std::string run = R"({"header":{"action":"run-task","task_id":"t1","streaming":"duplex"},"payload":{"task_group":"audio","task":")"
            + std::string(task) + R"(","function":"x","model":"m","parameters":{},"input":{}}})";
        (void)(*ws)->sendText(run, 10s);
        if (task == "tts") {
            (void)(*ws)->sendText(R"({"header":{"action":"continue-task","task_id":"t1"},"payload":{"input":{"text":"你好"}}})", 10s);
            (void)(*ws)->sendText(R"({"header":{"action":"finish-task","task_id":"t1"},"payload":{"input":{}}})", 10s);
        } else {
            (void)(*ws)->sendBinary(audio, 10s);
        }
        // The count has to end the loop, because the asr task is never sent finish-task and so no
        // closing event is expected.
        while (heard.size() < events) {
            auto m = (*ws)->read();
            if (!m)
                break;
            auto j = nlohmann::json::parse(m->data, nullptr, false);
            if (m->binary)
                heard.push_back("audio");
            else if (j.is_object() && j.contains("header"))
                heard.push_back(j["header"].value("event", "") + " "
                    + j["payload"].value("/output/sentence/text"_json_pointer, std::string()));
        }
        return heard;
    };
    EXPECT_EQ(talk("tts", "", 6), (std::vector<std::string> { "task-started ", "audio", "result-generated ", "audio",
                                      "result-generated ", "task-finished " }));
    // The first sentence's stretch of the sample: its interims, then its end.
    std::string wav = fakes::sampleSpeechWAV();
    // Skips the 44-byte header of a plain PCM WAV. The two extra bytes, one sample, make up for
    // the cast's truncation, so the stretch is not cut short of the sentence's end: an end of 1.5
    // s takes 48002 bytes.
    std::string pcm = wav.substr(44, static_cast<std::size_t>(first.end * 32000) + 2);
    std::vector<std::string> want { "task-started " };
    for (const auto& interim : first.interims)
        want.push_back("result-generated " + interim);
    want.push_back("result-generated " + first.text);
    EXPECT_EQ(talk("asr", pcm, want.size()), want);
}

} // namespace
