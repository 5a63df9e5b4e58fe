#include "tests/cmd/ProgramFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "internal/core/Files.h"
#include "tests/fakes/FakeServices.h"
#include "tests/fakes/WebServiceFake.h"

namespace cmdtest {

// A failed reply and one without texts both give an empty list, so callers need no check of their
// own.
std::vector<std::string> textsOf(const Json& reply)
{
    std::vector<std::string> out;
    if (reply.value("ok", false) && reply.contains("texts"))
        for (const auto& t : reply["texts"])
            out.push_back(t.get<std::string>());
    return out;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const auto& t : texts)
        all += t + "\n";
    return all;
}

// The whole text must match: "Save" is not found in a window that only shows "Save as".
bool hasText(const Json& reply, const std::string& text)
{
    const auto texts = textsOf(reply);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A window without a "visible" entry counts as hidden. A reply that is ok must carry "windows".
std::vector<std::string> visibleTitles(const Json& reply)
{
    std::vector<std::string> out;
    if (reply.value("ok", false))
        for (const auto& w : reply["windows"])
            if (w.value("visible", false))
                out.push_back(w.value("title", ""));
    return out;
}

// The space before the key keeps it from matching the end of a longer one: in `ev pid="9" id="7"`,
// the key id gives 7, not 9. The value ends at the next quote, and a missing key or closing quote
// gives an empty string, as an empty value does.
std::string quotedIn(const std::string& line, const std::string& key)
{
    const std::string open = " " + key + "=\"";
    auto at = line.find(open);
    if (at == std::string::npos)
        return {};
    at += open.size();
    const auto end = line.find('"', at);
    return end == std::string::npos ? std::string() : line.substr(at, end - at);
}

ProgramFixture::ProgramFixture() = default;
ProgramFixture::~ProgramFixture() = default;

// The skip returns from this method only, so a derived SetUp() must ask IsSkipped() before it goes
// on. The folder is made here because the streams that write into it later do not create folders.
void ProgramFixture::SetUp()
{
    auto wm = windowManagerDisplay();
    if (!wm)
        GTEST_SKIP() << wm.error().message();
    display = *wm;
    fs::create_directories(home.path / ".simulTalk");
}

// Only the program's own link or copy is removed; the logs beside it stay. Errors are ignored, as
// the file may be gone already.
void ProgramFixture::TearDown()
{
    std::error_code ec;
    if (!m_programDir.empty())
        fs::remove(m_programDir / "simultalk", ec);
}

// Must run before start(), which passes the overrides on. The engines are switched off by their
// settings files, and the regions' default hosts point at this machine, so no real recognition
// service is called through them.
void ProgramFixture::disableEngines()
{
    for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
        std::ofstream(home.path / ".simulTalk" / n) << R"({"enabled": false})";
    auto overrides = Json::parse(R"({"regions": {
        "beijing": {"default_host": "127.0.0.1:9", "workspace_host_suffix": "1:9", "default_workspace_id": "127.0.0"},
        "singapore": {"default_host": "127.0.0.1:9", "workspace_host_suffix": "1:9", "default_workspace_id": "127.0.0"}}})");
    // With the full set of fakes there is a web service already. Otherwise one is made on the
    // first call and kept, so a second call does not change the demo user's id.
    if (!m_services) {
        if (!m_web) {
            m_web = std::make_unique<fakes::WebServiceFake>();
            m_webDemo = m_web->addUser(std::string(fakes::FakeCredentials::webUser), std::string(fakes::FakeCredentials::webPassword),
                "demo@example.com");
        }
        overrides["server_base_url"] = m_web->baseURL(fakes::WebPort::Primary);
        overrides["server_backup_url"] = m_web->baseURL(fakes::WebPort::Backup);
        overrides["extra_ca_pem"] = m_web->caPem();
    }
    std::ofstream(home.path / "overrides.json") << overrides.dump(2);
    m_overrides = true;
}

// One of the two service setups must have run before, since m_web is null until then.
fakes::WebServiceFake& ProgramFixture::web() { return m_services ? m_services->webService() : *m_web; }

// Only posts that reached the primary port count; each match adds the comparison's true as 1.
std::size_t ProgramFixture::correctionPosts()
{
    std::size_t n = 0;
    for (const auto& c : web().calls(fakes::WebPort::Primary))
        n += c.method == "POST" && c.path == "/api/v1/corrections";
    return n;
}

std::int64_t ProgramFixture::webDemoUser() const { return m_services ? m_services->webDemoUser() : m_webDemo; }

void ProgramFixture::useFakeServices() { useFakeServices({}); }

// Like disableEngines(), this must come before start(). The services are built before the
// overrides are written, because they supply that text themselves.
void ProgramFixture::useFakeServices(fakes::FakeServicesOptions options)
{
    // ST_RECOGNITION_PACE=0.5 (or 2) has the recognition services listen at
    // that pace in every case: the cases follow the audio, not the clock.
    if (const char* pace = std::getenv("ST_RECOGNITION_PACE"); pace && options.recognitionPace <= 0)
        options.recognitionPace = std::atof(pace);
    m_services = std::make_unique<fakes::FakeServices>(std::move(options));
    std::ofstream(home.path / "overrides.json") << m_services->overridesJSON();
    m_overrides = true;
    std::ofstream(home.path / "sample.wav", std::ios::binary) << fakes::sampleSpeechWAV();
    runFromOwnFolder();
}

void ProgramFixture::runFromOwnFolder()
{
    // The program writes its diagnostics log beside itself: a link of its
    // own keeps this run's log apart from other tests'.
    m_programDir = fs::current_path() / ("e2e_program_" + std::to_string(::getpid()));
    // The process id is the same for every case run in one process, so the folder may hold an
    // earlier case's logs. They are cleared here, or diagLogs() would count them as this run's.
    fs::remove_all(m_programDir);
    fs::create_directories(m_programDir);
    auto placed = placeProgram(m_programDir / "simultalk");
    ASSERT_TRUE(placed) << placed.error().message();
}

core::Result<> ProgramFixture::placeProgram(const fs::path& file)
{
    std::error_code ec;
    // A hard link needs no second copy on disk but works only within one filesystem; elsewhere the
    // file is copied. A copy that succeeds also clears the error the link left in `ec`, so the
    // check below sees only the last attempt.
    fs::create_hard_link(SIMULTALK_PROGRAM, file, ec);
    if (ec)
        fs::copy_file(SIMULTALK_PROGRAM, file, ec);
    if (ec)
        return core::fail(file.string() + ": " + ec.message());
    return {};
}

fs::path ProgramFixture::programFolder() const
{
    return m_programDir.empty() ? fs::path(SIMULTALK_PROGRAM).parent_path() : m_programDir;
}

// Writes the setting only where the case has not chosen one. Without a preferences file it starts
// from an empty object; other settings in an existing file are kept.
void ProgramFixture::loudnessCheckOffUnlessSet()
{
    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    Json saved = Json::object();
    if (fs::exists(prefs)) {
        auto text = core::readRegularFile(prefs, std::size_t(64) << 20);
        // Parsing without exceptions gives a discarded value for broken text, and an unreadable
        // file gives null. Neither is an object, so both leave through the check below.
        saved = text ? Json::parse(*text, nullptr, false) : Json();
        // A file the case damaged on purpose stays as it is.
        if (!saved.is_object())
            return;
    }
    // The dotted name is one flat key, not a path into nested objects.
    if (saved.contains("ui.bystander_filter"))
        return;
    saved["ui.bystander_filter"] = "off";
    fs::create_directories(prefs.parent_path());
    std::ofstream(prefs) << saved.dump();
}

// Builds the child's options from `how` and the services set up so far. A failed start is recorded
// as a test failure and returns null without ending the case, so callers must check the pointer.
std::unique_ptr<ChildProgram> ProgramFixture::start(const Start& how)
{
    if (m_services)
        loudnessCheckOffUnlessSet();
    ChildOptions o { .home = home.path, .display = display, .workingDir = how.workingDir };
    o.readOnlyFolder = how.readOnlyFolder;
    o.hangupIgnored = how.hangupIgnored;
    o.resolvConf = how.resolvConf;
    o.blockedSignals = how.blockedSignals;
    // The case's own program comes first, then the link in this run's folder, then the built
    // program in place.
    o.program = !how.program.empty() ? how.program
        : m_programDir.empty()       ? fs::path(SIMULTALK_PROGRAM)
                                     : m_programDir / "simultalk";
    // The fake key is handed out only together with the fake services that know it. The key
    // variables are otherwise set to empty, so that keys in the runner's environment play no part
    // in the test.
    const bool withKey = how.dashScopeKey && m_services;
    o.env = { { "SIMULTALK_DIAG", how.diagnostics ? "1" : "0" },
        { "DASHSCOPE_API_KEY", withKey ? std::string(fakes::FakeCredentials::dashScopeKey) : std::string() },
        { "QWEN_ASR_API_KEY", "" }, { "OPENAI_API_KEY", "" }, { "DEEPL_API_KEY", "" }, { "AZURE_SPEECH_KEY", "" },
        { "AZURE_SPEECH_REGION", "" }, { "AZURE_SPEECH_ENDPOINT", "" } };
    if (m_overrides)
        o.env.emplace_back("SIMULTALK_SERVICE_OVERRIDES", (home.path / "overrides.json").string());
    // The sample file exists only when useFakeServices() has written it, hence the check for
    // m_services.
    if (m_services && how.testAudio)
        o.env.emplace_back("SIMULTALK_TEST_AUDIO", (home.path / "sample.wav").string());
    o.env.insert(o.env.end(), how.env.begin(), how.env.end());
    auto child = ChildProgram::start(o);
    EXPECT_TRUE(child) << (child ? "" : child.error().message());
    return child ? std::move(*child) : nullptr;
}

std::unique_ptr<ChildProgram> ProgramFixture::startSignedIn(const Start& how)
{
    auto child = start(how);
    if (child)
        waitSignedIn(*child);
    return child;
}

// `console` is overwritten by each reply, so after success it holds the window's entry from the
// reply that first carried first_swap_ms.
std::optional<Json> ProgramFixture::waitFirstFrame(ChildProgram& child)
{
    std::optional<Json> console;
    auto r = child.requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
        console = windowIn(j, consoleTitle);
        return console && console->contains("first_swap_ms");
    });
    if (!r) {
        ADD_FAILURE() << "no first frame: " << r.error().message() << "\n" << child.log();
        return std::nullopt;
    }
    return console;
}

// Both the page's heading and its button must be there, so a half-built page is not taken for
// ready. On failure the result is empty, which waitSignedIn() uses to give up.
std::vector<std::string> ProgramFixture::waitLoginPage(ChildProgram& child)
{
    auto shown = waitShown(child, consoleTitle);
    EXPECT_TRUE(shown) << child.log();
    auto texts = child.requestUntil({ { "cmd", "texts" }, { "window", consoleTitle } },
        [](const Json& j) { return hasText(j, "沐澜声 - 登录页面") && hasText(j, "登录"); });
    EXPECT_TRUE(texts) << (texts ? "" : texts.error().message()) << "\n" << child.log();
    return texts ? textsOf(*texts) : std::vector<std::string> {};
}

// Works for a fresh home and for one with a saved login. Returns the texts of the page after
// signing in, or an empty list when a wait failed.
std::vector<std::string> ProgramFixture::waitSignedIn(ChildProgram& child)
{
    const auto page = waitLoginPage(child);
    if (page.empty())
        return {};
    // An empty entry shows its placeholder; a saved login filled both.
    const bool empty = std::find(page.begin(), page.end(), "请输入用户名") != page.end();
    // The user name's placeholder alone decides for both entries, which are then filled one after
    // the other, each found by its placeholder.
    if (empty) {
        for (auto [placeholder, text] : { std::pair { "请输入用户名", fakes::FakeCredentials::webUser },
                 std::pair { "请输入密码", fakes::FakeCredentials::webPassword } }) {
            auto typed = child.request(
                { { "cmd", "type" }, { "window", consoleTitle }, { "placeholder", placeholder }, { "text", std::string(text) } });
            EXPECT_TRUE(typed && typed->value("ok", false)) << placeholder << "\n" << child.log();
        }
    }
    EXPECT_TRUE(tap(child, "登录")) << child.log();
    // The start button must have appeared and the login heading gone, so a reply from the middle
    // of the page change does not pass.
    auto texts = child.requestUntil({ { "cmd", "texts" }, { "window", consoleTitle } },
        [](const Json& j) { return hasText(j, "开始翻译") && !hasText(j, "沐澜声 - 登录页面"); });
    EXPECT_TRUE(texts) << (texts ? "" : texts.error().message()) << "\n" << child.log();
    return texts ? textsOf(*texts) : std::vector<std::string> {};
}

// A visible window also needs its "x" in the reply before it counts as shown, so callers can rely
// on a position being there.
std::optional<Json> ProgramFixture::waitShown(ChildProgram& child, const std::string& title)
{
    auto r = child.requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
        auto w = windowIn(j, title);
        return w && w->value("visible", false) && w->contains("x");
    });
    if (!r) {
        ADD_FAILURE() << "\"" << title << "\" never shown: " << r.error().message();
        return std::nullopt;
    }
    return windowIn(*r, title);
}

// Finds a window by a part of its title, leaving the console out even when its title contains that
// part. When several match in one reply, the last one listed is returned; when none appears before
// the guard runs out, the result is empty and a failure is recorded.
std::string ProgramFixture::windowTitled(ChildProgram& child, const std::string& part)
{
    std::string found;
    auto r = child.requestUntil({ { "cmd", "windows" } }, [&](const Json& j) {
        for (const auto& t : visibleTitles(j))
            if (t.find(part) != std::string::npos && t != consoleTitle)
                found = t;
        return !found.empty();
    });
    EXPECT_TRUE(r) << "no window \"" << part << "\"; shown: " << (r ? joined(visibleTitles(*r)) : "") << "\n"
                   << child.log();
    return found;
}

// Collects text for failure messages and so records no failure itself. The windows are asked one
// by one after the list was taken; a request that fails puts its error in that window's place.
std::string ProgramFixture::everyWindowsTexts(ChildProgram& child)
{
    std::string out;
    auto list = child.request({ { "cmd", "windows" } });
    for (const auto& t : list ? visibleTitles(*list) : std::vector<std::string> {}) {
        auto texts = child.request({ { "cmd", "texts" }, { "window", t } });
        out += "[" + t + "]\n" + (texts ? joined(textsOf(*texts)) : texts.error().message() + "\n");
    }
    return out;
}

// Tries once and does not wait: the result is false when the request failed or the program refused
// the tap.
bool ProgramFixture::tap(ChildProgram& child, const std::string& caption, const std::string& window)
{
    auto r = child.request({ { "cmd", "tap" }, { "window", window }, { "caption", caption } });
    return r && r->value("ok", false);
}

void ProgramFixture::startTranslating(ChildProgram& child)
{
    ASSERT_TRUE(tap(child, "字幕投屏：隐藏")) << child.log();
    // The tap itself is repeated until the program accepts it, and stops with the first accepted
    // one, so the button is not pressed again after that.
    ASSERT_TRUE(child.requestUntil({ { "cmd", "tap" }, { "window", consoleTitle }, { "caption", "开始翻译" } },
        [](const Json& j) { return j.value("ok", false); }));
}

// The reply is checked before the exit, so a refused request fails at once instead of waiting out
// the guard.
void ProgramFixture::quit(ChildProgram& child)
{
    auto r = child.request({ { "cmd", "quit" } });
    ASSERT_TRUE(r && r->value("ok", false)) << child.log();
    expectCleanExit(child);
}

namespace {

// Both tracer messages must be present and no sign of a real leak, fatal error or panic. One such
// sign is enough to make the answer false.
bool leakCheckItselfFailed(const std::string& log)
{
    return log.find("LeakSanitizer has encountered a fatal error") != std::string::npos
        && log.find("Tracer caught signal") != std::string::npos
        && log.find("detected memory leaks") == std::string::npos
        && log.find("fatal: ") == std::string::npos
        && log.find("app panic") == std::string::npos;
}

} // namespace

void ProgramFixture::expectCleanExit(ChildProgram& child)
{
    auto status = child.waitExit();
    ASSERT_TRUE(status) << "still running after the hang guard\n" << child.log();
    const auto log = child.log();
    // The exception holds for status 1 alone; any other status goes to the plain comparison with
    // 0.
    if (*status == 1 && leakCheckItselfFailed(log)) {
        // The leak checker's own tracer died at exit (it happens once in a
        // few hundred runs on a loaded machine, with only the main thread
        // left): the check did not run, which is not a leak and not a
        // failing program. A leak found, or a run that logged a fatal
        // error first, still fails.
        std::printf("note: the child's leak check could not run (the sanitizer's tracer failed)\n");
    } else {
        EXPECT_EQ(*status, 0) << log;
    }
    EXPECT_EQ(log.find("did not end"), std::string::npos) << log;
}

// The message is compared with the fixture's `display`, so the child must have been started with
// the value it holds now.
void ProgramFixture::expectDisplayLostExit(ChildProgram& child)
{
    const auto status = child.waitExit();
    ASSERT_TRUE(status) << "still running after the hang guard\n" << child.log();
    const std::string log = child.log();
    // The status of every fatal error of the program, and why on standard error.
    EXPECT_EQ(*status, 1) << log;
    EXPECT_NE(log.find("fatal: the X display \"" + display + "\" is gone"), std::string::npos) << log;
    expectNoReports(log);
}

void ProgramFixture::expectNoReports(const std::string& log)
{
    for (const char* report : { "AddressSanitizer", "LeakSanitizer", "runtime error:", "XIO:", "X Error of failed request",
             "app panic", "did not end" })
        EXPECT_EQ(log.find(report), std::string::npos) << report << "\n" << log;
}

// A missing logs folder gives an empty list through `ec` instead of an exception. Directory order
// is unspecified, so the paths are sorted to give diagLines() a fixed order.
std::vector<fs::path> ProgramFixture::diagLogs() const
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(programFolder() / "logs", ec))
        if (e.path().filename().string().starts_with("app-run-"))
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ProgramFixture::diagLines() const
{
    std::vector<std::string> lines;
    for (const auto& p : diagLogs()) {
        std::ifstream in(p);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
    }
    return lines;
}

// The event must stand between two spaces: "start" does not count a line with "restart", nor one
// where it is the first or last word. An empty `part` matches every line. The logs are read afresh
// on each call, so a count can grow while the child runs.
std::size_t ProgramFixture::linesWith(const std::string& event, std::string_view part) const
{
    const auto lines = diagLines();
    return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(" " + event + " ") != std::string::npos && l.find(part) != std::string::npos;
    }));
}

void OfflineFixture::SetUp()
{
    ProgramFixture::SetUp();
    // A skip in the base method does not end this one, so it is asked for here.
    if (!IsSkipped())
        disableEngines();
}

void FakeServicesFixture::SetUp()
{
    ProgramFixture::SetUp();
    // Starting the fakes also makes the program folder, which a skipped case does not need.
    if (!IsSkipped())
        useFakeServices();
}

} // namespace cmdtest
