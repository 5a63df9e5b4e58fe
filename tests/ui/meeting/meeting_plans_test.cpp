/*
 * Runs the meeting plans against a fake web service, a manual clock and a temporary home folder.
 * offer() places a plan at the fake and login() lets the plans fetch it: its script is downloaded
 * under the home, the operator's settings are kept in a state file, and the languages and script
 * mode are then set through recording ports. Later offers are picked up when kit.advance() passes
 * the next check. Offering nullptr withdraws the plan, which puts the kept settings back. Tests
 * read the result from the languages, the preferences, the state file, the disk and the recorded
 * calls.
 */
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/core/Sha256.h"
#include "internal/core/Strings.h"
#include "internal/ui/meeting/MeetingPlans.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/account/AccountKit.h"

namespace {

using namespace ui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Sends the plans' background work and UI calls through the account service, so that kit.settle()
// and kit.advance() drive them together with the account's own work. It holds a reference, so the
// service has to outlive it.
class PlanCalls final : public MeetingCalls {
public:
    explicit PlanCalls(AccountService& service)
        : m_service(service)
    {
    }
    void background(std::string_view name, std::function<void()> work) override { m_service.background(name, std::move(work)); }
    void toUI(std::string_view name, std::function<void()> fn) override { m_service.toUI(name, std::move(fn)); }

private:
    AccountService& m_service;
};

// Script mode as the plans see it, each call written down in order.
class RecordingScript final : public PlanScriptPort {
public:
    std::optional<std::string> script() const override { return loaded; }
    core::Result<> load(const std::string& path) override
    {
        // Written down before the file is looked for, so a failed load shows in `ops` too.
        ops.push_back("load " + path);
        // A missing file fails without touching the script that is already loaded.
        if (!fs::exists(path))
            return core::fail("open " + path + ": no such file");
        loaded = path;
        // Loading turns the mode on and strict off. A caller that wants strict mode must therefore
        // set it after the load, and the order in `ops` shows whether it did.
        isEnabled = true;
        isStrict = false;
        return {};
    }
    void setStrict(bool on) override
    {
        ops.push_back(on ? "strict on" : "strict off");
        isStrict = on;
    }
    void setEnabled(bool on) override
    {
        ops.push_back(on ? "enabled on" : "enabled off");
        // Without a loaded script the mode stays off, whatever is asked for.
        isEnabled = on && loaded;
    }
    void clear() override
    {
        ops.push_back("clear");
        loaded.reset();
        isEnabled = isStrict = false;
    }
    bool enabled() const override { return isEnabled; }
    bool strict() const override { return isStrict; }

    std::optional<std::string> loaded;
    bool isEnabled = false;
    bool isStrict = false;
    std::vector<std::string> ops;
};

// Stands in for the meeting window. Most calls are just noted under a short label, in order, so a
// test can compare the whole sequence.
class RecordingSide final : public MeetingPlanPort {
public:
    explicit RecordingSide(LanguageState& languages)
        : m_languages(languages)
    {
    }
    bool recognitionRunning() const override { return recognising; }
    void changeSourceLanguage(const std::string& label) override
    {
        // Unlike the other calls this one has a real effect: it changes the LanguageState shared
        // with the plans, where the tests then read the source language.
        m_languages.setSourceLanguage(label);
        calls.push_back("source " + label);
    }
    void showSpeakerLanguage(const std::string& label) override { calls.push_back("drop-down " + label); }
    void refreshSelectedTargetsLabel() override { calls.push_back("targets label"); }
    void refreshVoiceOutputPanel() override { calls.push_back("voice panel"); }
    void setSourceWindowTitleLater() override { calls.push_back("source title"); }
    void resetSourceDisplayMemo() override { calls.push_back("windows"); }
    void debounceTranslation() override { calls.push_back("translate"); }
    void setStatus(const std::string& text) override { status = text; }
    // A failure is also the current status. clearFailure() forgets the failure but leaves the
    // status text standing.
    void setFailure(const std::string& text) override { status = failure = text; }
    void clearFailure() override { failure.clear(); }
    void showLightInformation(const std::string& title, const std::string& message) override
    {
        popups.push_back({ title, message });
    }

    bool recognising = false;
    std::vector<std::string> calls;
    std::string status;
    // The plan's failure while it holds.
    std::string failure;
    std::vector<std::pair<std::string, std::string>> popups;

private:
    LanguageState& m_languages;
};

std::string upper(std::string s)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The order of the members matters: `env` is built from `home`, `clockStart` from the kit's clock,
// and `side` refers to `languages`. `plans` comes last and so is destroyed first, while the
// members it points to still exist.
class MeetingPlansTest : public ::testing::Test {
protected:
    MeetingPlansTest()
    {
        // Creates the home folder alone and not .simulTalk inside it, so a test can tell whether
        // the plans wrote anything.
        fs::create_directories(home);
        MeetingPlansParts p;
        p.client = kit.service->sharedClient();
        p.calls = std::make_shared<PlanCalls>(*kit.service);
        p.clock = &kit.clock;
        p.environment = env;
        p.languages = &languages;
        p.prefs = &prefs;
        p.side = &side;
        p.script = &script;
        p.diag = [this](std::string_view line) { diag.emplace_back(line); };
        // Wall time moves only with the manual clock, so when a check falls
        // due does not depend on how long the machine took to get there.
        p.wallNow = [this] { return wallNow(); };
        // The fake counts from the same wall time as the plans, so next_check_at and the delay
        // until it agree.
        kit.fake.setPlanClock([this] { return wallNow(); });
        plans = std::make_shared<MeetingPlans>(std::move(p));
        // The operator's own settings, which the end of a plan has to bring back. The speaker's
        // language joins the targets when they are kept, so they later read 中文, 英语 and 泰语.
        languages.setSourceLanguage("中文");
        languages.replaceSelection({ "英语", "泰语" });
    }
    ~MeetingPlansTest() override
    {
        // Closed before the folder is removed, so the plans do not work on files that are
        // disappearing.
        plans->close();
        std::error_code ec;
        // The error code keeps a failed removal from throwing out of the destructor.
        fs::remove_all(home, ec);
    }

    // Real start time plus what the manual clock has advanced since. For example, after
    // kit.advance(303s) it is 303 s past wallStart, however long the test really ran.
    core::SysTime wallNow() const { return wallStart + (kit.clock.now() - clockStart); }
    std::string stamp(core::Duration fromNow) const { return core::formatRfc3339(wallNow() + fromNow); }

    // Plan `id` for alice; with `script` a script of those bytes served by
    // the fake, its digest sent as `sha` (the real one when empty).
    Json plan(std::int64_t id, std::string script = {}, std::string sha = {}, std::string updated = "v1")
    {
        // The targets are mixed on purpose: a label, a language code and an unknown label. The
        // first two come out as 日语 and 中文, and the unknown one is dropped.
        Json p = {
            { "id", id },
            { "name", "方案" + std::to_string(id) },
            { "starts_at", stamp(-1h) },
            { "ends_at", stamp(2h) },
            { "source_lang", "英语" },
            { "target_langs", { "日语", "zh", "克林贡语" } },
            { "script_strict", true },
            { "script_name", "" },
            { "script_sha256", "" },
            { "script_url", "" },
            { "updated_at", updated },
        };
        if (!script.empty()) {
            // The path contains `updated`, so a new version of a plan is served under an address
            // of its own.
            const std::string path = "/files/plan" + std::to_string(id) + "-" + updated + ".docx";
            kit.fake.setFile(path, script);
            // The name carries a folder and an upper-case extension. Its last part, 发言稿.DOCX,
            // names the file on disk, while the message to the operator shows it in full.
            p["script_name"] = "资料/发言稿.DOCX";
            p["script_sha256"] = sha.empty() ? core::sha256Hex(script) : sha;
            p["script_url"] = path;
        }
        return p;
    }
    // A null plan means that the service has none for alice. nextCheckIn is how far ahead the
    // service puts next_check_at.
    void offer(Json p, std::chrono::seconds nextCheckIn = 300s) { kit.fake.setPlan(kit.alice, std::move(p), nextCheckIn); }
    void login()
    {
        // The account must be logged in before the plans hear of it. settle() then runs the fetch
        // and what follows from it, so tests can check the outcome directly afterwards.
        kit.logIn(kit.alice);
        plans->onLogin("alice");
        kit.settle();
    }
    std::size_t planQueries() const { return kit.callsTo("GET", "/api/v1/meeting-plan"); }
    std::size_t downloads() const
    {
        std::size_t n = 0;
        // Both ports are counted, since a download through the backup is a download as well.
        for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
            for (const auto& c : kit.fake.calls(port))
                n += c.path.starts_with("/files/");
        return n;
    }
    fs::path plansDir() const { return home / ".simulTalk" / "meeting_plans"; }
    std::vector<std::string> planFolders() const
    {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error code a missing folder gives an empty range and no exception, so "no plans
        // folder yet" reads as an empty list.
        for (const auto& e : fs::directory_iterator(plansDir(), ec))
            out.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::size_t diagCount(std::string_view prefix) const
    {
        // Matches the start of a line, so a test can leave out a variable tail such as the error
        // text.
        return std::count_if(diag.begin(), diag.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }

    // The random suffix keeps test processes that run side by side out of each other's folders.
    fs::path home = fs::temp_directory_path()
        / ("meeting-plans-test-" + std::to_string(std::random_device()()) + std::to_string(std::random_device()()));
    core::Environment env { { "HOME", home.string() } };
    AccountKit kit;
    const core::SysTime wallStart = core::SysTime(std::chrono::system_clock::now());
    const core::TimePoint clockStart = kit.clock.now();
    LanguageState languages;
    MapPrefs prefs;
    RecordingSide side { languages };
    RecordingScript script;
    std::vector<std::string> diag;
    std::shared_ptr<MeetingPlans> plans;
};

TEST_F(MeetingPlansTest, LoginAppliesAPlanWithItsScriptAndAgainWithoutThePopup)
{
    const std::string bytes = "plan script";
    // An upper-case digest is the same file: downloaded once.
    offer(plan(12, bytes, upper(core::sha256Hex(bytes))));
    login();

    // The folder is the plan's ID and the first eight characters of the digest, in the case the
    // service sent them.
    const fs::path file = plansDir() / ("12_" + upper(core::sha256Hex(bytes)).substr(0, 8)) / "发言稿.DOCX";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(downloads(), 1u);
    EXPECT_EQ(languages.sourceLanguage(), "英语");
    // The label outside the 21 is dropped; the speaker is among the targets,
    // in the order of the 21.
    EXPECT_EQ(prefs.values["ui.target_langs"], "中文\n英语\n日语");
    // The source language changes first and the widgets follow. The translation is asked for last,
    // when both source and targets are the plan's.
    EXPECT_EQ(side.calls, (std::vector<std::string> { "source 英语", "drop-down 英语", "targets label", "voice panel",
                              "source title", "windows", "translate" }));
    // Strict comes after the load because loading resets it.
    EXPECT_EQ(script.ops, (std::vector<std::string> { "load " + file.string(), "strict on", "enabled on" }));
    EXPECT_EQ(side.status, "状态：已按会议方案「方案12」设置好（到 " + meetingPlanEndText(stamp(2h)) + "）");
    ASSERT_EQ(side.popups.size(), 1u);
    EXPECT_EQ(side.popups[0].first, "已按会议方案设置好");
    EXPECT_NE(side.popups[0].second.find("会议方案「方案12」"), std::string::npos);
    EXPECT_NE(side.popups[0].second.find("演讲者语言：英语\n翻译语言：中文、日语\n讲稿：资料/发言稿.DOCX（讲稿模式已打开）"),
        std::string::npos);

    auto state = meetingplan::Load(env);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->User, "alice");
    EXPECT_EQ(state->ScriptPath, file.string());
    // What was set before the plan: the speaker's language, the targets with that language among
    // them, and no script.
    EXPECT_EQ(state->Before, (meetingplan::Settings { "中文", { "中文", "英语", "泰语" }, "", false, false }));
    // The log line gives the targets as the service sent them, the dropped one included.
    EXPECT_EQ(diagCount("meeting_plan_applied id=12 name=\"方案12\" source=\"英语\" targets=[日语 zh 克林贡语]"), 1u);

    // A restart: the same plan at the next login is applied again, quietly.
    plans->onLogout();
    side.status.clear();
    login();
    EXPECT_EQ(side.popups.size(), 1u);
    EXPECT_NE(side.status.find("方案12"), std::string::npos);
    // Still one download: the file with that digest is already on disk and is used again.
    EXPECT_EQ(downloads(), 1u);
    // The plan's languages are in force by now. Taking them as "before" at this second login would
    // lose the operator's own settings.
    EXPECT_EQ(meetingplan::Load(env)->Before, state->Before);
}

TEST_F(MeetingPlansTest, AnUnchangedTimedCheckDoesNothingAndFollowsTheService)
{
    offer(plan(5));
    login();
    const auto queries = planQueries();
    const auto calls = side.calls.size();
    side.status.clear();

    // next_check_at 300 s ahead: the check comes 2 s after it.
    kit.advance(299s);
    EXPECT_EQ(planQueries(), queries);
    // 299 s and 4 s make 303 s, just past the check due at 302 s.
    kit.advance(4s);
    EXPECT_EQ(planQueries(), queries + 1);
    // The plan is fetched but not applied again: no new calls, no status and no second message.
    EXPECT_EQ(side.calls.size(), calls);
    EXPECT_EQ(side.status, "");
    EXPECT_EQ(side.popups.size(), 1u);
    EXPECT_TRUE(plans->recheckPending());
}

TEST(MeetingPlanRecheck, DelayFollowsNextCheckAt)
{
    const auto now = *core::parseRfc3339("2026-03-01T10:00:00Z");
    // A time still ahead gives its distance plus 2 s, at most 600 s: 10:05:00 is 300 s away, so
    // 302 s; 10:09:58 gives 598 + 2 = 600 s. The offset counts, so 18:05 at +08:00 is the same
    // moment as 10:05 UTC. A time that is now or past gives 30 s, and one that is empty or
    // unreadable 600 s.
    const struct {
        const char* next;
        core::Duration want;
    } cases[] = {
        { "2026-03-01T10:05:00Z", 302s },
        { "2026-03-01T18:05:00+08:00", 302s },
        { "2026-03-01T10:09:57Z", 599s },
        { "2026-03-01T10:09:58Z", 600s },
        { "2026-03-01T10:20:00Z", 600s },
        { "", 600s },
        { "soon", 600s },
        { "2026-03-01T09:59:50Z", 30s },
        { "2026-03-01T10:00:00Z", 30s },
        { "0001-01-01T00:00:00Z", 30s },
        { "9999-12-31T23:59:59Z", 600s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(meetingPlanRecheckDelay(c.next, now), c.want) << c.next;
    // An end time that cannot be parsed is shown as it came.
    EXPECT_EQ(meetingPlanEndText("not a time"), "not a time");
}

TEST_F(MeetingPlansTest, ANextPlanKeepsTheFirstBeforeAndRemovesTheFirstFolder)
{
    offer(plan(12, "first"));
    login();
    const auto first = planFolders();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], "12_" + core::sha256Hex("first").substr(0, 8));

    offer(plan(13, "second"));
    kit.advance(303s);
    // The second plan's folder replaces the first one's, so scripts of plans no longer in effect
    // do not pile up.
    EXPECT_EQ(planFolders(), (std::vector<std::string> { "13_" + core::sha256Hex("second").substr(0, 8) }));
    auto state = meetingplan::Load(env);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->PlanID, 13);
    // Still the operator's 中文 and not the 英语 that plan 12 had set: the "before" of the first plan
    // is carried over to the next.
    EXPECT_EQ(state->Before.SourceLang, "中文");
    EXPECT_EQ(state->Before.ScriptPath, "");
    // A different plan is announced again, while the same plan at a later login is not.
    EXPECT_EQ(side.popups.size(), 2u);
}

TEST_F(MeetingPlansTest, RevertAfterTheOperatorsScriptWasDeletedClearsTheScript)
{
    const auto own = home / "own.docx";
    std::ofstream(own) << "own";
    // Loaded before the login, so the plan finds it as the operator's own script and keeps its
    // path.
    ASSERT_TRUE(script.load(own.string()));
    script.ops.clear();

    // A next check 1 s ahead falls due after 1 + 2 = 3 s, so advancing by 4 s reaches it.
    offer(plan(12, "plan script"), 1s);
    login();
    ASSERT_EQ(planFolders().size(), 1u);
    EXPECT_EQ(meetingplan::Load(env)->Before.ScriptPath, own.string());
    fs::remove(own);
    script.ops.clear();

    offer(nullptr, 300s);
    kit.advance(4s);
    // The fake notes a load even when it fails, so a lone "clear" shows that the missing file was
    // not even tried.
    EXPECT_EQ(script.ops, (std::vector<std::string> { "clear" }));
    EXPECT_FALSE(script.loaded);
    EXPECT_EQ(languages.sourceLanguage(), "中文");
    EXPECT_EQ(prefs.values["ui.target_langs"], "中文\n英语\n泰语");
    EXPECT_FALSE(meetingplan::Load(env));
    EXPECT_TRUE(planFolders().empty());
    EXPECT_EQ(side.status, "状态：会议方案「方案12」已结束，已恢复原来的设置");
    EXPECT_EQ(side.popups.back(),
        (std::pair<std::string, std::string> { "会议方案已结束", "会议方案「方案12」已结束，软件已恢复原来的设置。" }));
    EXPECT_EQ(diagCount("meeting_plan_reverted id=12 name=\"方案12\""), 1u);
}

TEST_F(MeetingPlansTest, AWithdrawalWhileRecognisingWaitsForTheStop)
{
    offer(plan(7), 1s);
    login();
    side.recognising = true;
    offer(nullptr, 1s);
    const auto queries = planQueries();

    kit.advance(4s);
    // The withdrawal has been fetched, but the plan's state stays while recognition runs, so
    // languages do not change in the middle of a meeting.
    EXPECT_EQ(planQueries(), queries + 1);
    EXPECT_TRUE(meetingplan::Load(env));
    kit.advance(30s);
    // One more query in 30 s: while the end of the plan is waiting, the check is repeated after 30
    // s and not after the 3 s that next_check_at would give.
    EXPECT_EQ(planQueries(), queries + 2);
    EXPECT_TRUE(meetingplan::Load(env));
    EXPECT_EQ(languages.sourceLanguage(), "英语");

    side.recognising = false;
    kit.advance(30s);
    EXPECT_FALSE(meetingplan::Load(env));
    EXPECT_EQ(languages.sourceLanguage(), "中文");
}

TEST_F(MeetingPlansTest, AnUnreachableServiceRevertsAnExpiredPlan)
{
    auto p = plan(8);
    // The end is a minute in the past, yet the service still offers the plan and so the login
    // applies it. The stored end time comes into play once the service cannot be asked.
    p["ends_at"] = stamp(-1min);
    offer(p);
    login();
    ASSERT_TRUE(meetingplan::Load(env));

    // Both ports have to refuse, or the query would be answered through the backup.
    kit.fake.refuse(fakes::WebPort::Primary, true);
    kit.fake.refuse(fakes::WebPort::Backup, true);
    side.recognising = true;
    kit.advance(303s);
    EXPECT_EQ(diagCount("meeting_plan_fetch_failed err="), 1u);
    EXPECT_TRUE(meetingplan::Load(env)) << "not while recognising";

    side.recognising = false;
    kit.advance(59s);
    EXPECT_TRUE(meetingplan::Load(env));
    // A failed check is tried again after about a minute. By then recognition has stopped, so the
    // expired plan is ended from the stored state alone, without an answer from the service.
    kit.advance(2s);
    EXPECT_EQ(diagCount("meeting_plan_fetch_failed err="), 2u);
    EXPECT_FALSE(meetingplan::Load(env));
    EXPECT_EQ(languages.sourceLanguage(), "中文");
}

TEST_F(MeetingPlansTest, NotFoundStopsTheChecksUntilTheNextLogin)
{
    kit.fake.setFault(fakes::WebPort::Primary, "/api/v1/meeting-plan", fakes::WebFault { .status = 404, .code = "not_found" });
    login();
    EXPECT_EQ(planQueries(), 1u);
    EXPECT_FALSE(plans->recheckPending());
    // An answer of "not found" is no failure to log; it just ends the checks for this login.
    EXPECT_TRUE(diag.empty());
    kit.advance(1h);
    EXPECT_EQ(planQueries(), 1u);
}

TEST_F(MeetingPlansTest, ADigestThatIsNotSixtyFourHexDigitsWritesNothing)
{
    // One value that is no digest at all, and a real one cut to 63 digits.
    for (const std::string& sha : { std::string("../../x"), core::sha256Hex("s").substr(0, 63) }) {
        offer(plan(12, "s", sha));
        login();
        EXPECT_EQ(downloads(), 0u) << sha;
        // Part of the digest goes into the folder's name, so it has to be checked before a folder
        // is made. Not even .simulTalk exists afterwards.
        EXPECT_FALSE(fs::exists(home / ".simulTalk")) << sha;
        EXPECT_FALSE(fs::exists(home.parent_path() / "x.docx.part")) << sha;
        EXPECT_EQ(diagCount("meeting_plan_script_download_failed id=12"), 1u) << sha;
        EXPECT_EQ(languages.sourceLanguage(), "中文");
        // The operator is told; the plan is asked for again when the service
        // says, not every 30 s.
        EXPECT_EQ(side.status, "状态：会议方案「方案12」的讲稿校验码有误，没有按它设置") << sha;
        const auto queries = planQueries();
        kit.advance(31s);
        EXPECT_EQ(planQueries(), queries);
        // 31 s and 271 s make 302 s, the check for a next_check_at 300 s ahead.
        kit.advance(271s);
        EXPECT_EQ(planQueries(), queries + 1);
        // Ends this round, so the next digest starts with a fresh login, and the log is emptied so
        // that the count of one holds again.
        plans->onLogout();
        diag.clear();
        side.status.clear();
    }
}

TEST_F(MeetingPlansTest, AnEmptyDigestMeansNotCheckedAndTheFolderIsThePlansId)
{
    auto unchecked = [&](std::string bytes, std::string updated) {
        Json p = plan(12, std::move(bytes), {}, std::move(updated));
        // plan() fills in the real digest when none is given, so it has to be blanked afterwards.
        p["script_sha256"] = "";
        return p;
    };
    auto read = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    offer(unchecked("first version", "v1"));
    login();
    // Without a digest the folder is named by the ID alone.
    const fs::path file = plansDir() / "12" / "发言稿.DOCX";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(read(file), "first version");
    EXPECT_EQ(languages.sourceLanguage(), "英语");
    EXPECT_EQ(script.ops, (std::vector<std::string> { "load " + file.string(), "strict on", "enabled on" }));
    EXPECT_EQ(meetingplan::Load(env)->ScriptPath, file.string());
    EXPECT_EQ(diagCount("meeting_plan_script_download_failed"), 0u);
    EXPECT_EQ(downloads(), 1u);

    // An unchanged plan is not fetched again at the timed check; a changed
    // one is, into the same folder, since nothing tells the files apart.
    kit.advance(302s);
    EXPECT_EQ(planQueries(), 2u);
    EXPECT_EQ(downloads(), 1u);
    offer(unchecked("second version", "v2"));
    kit.advance(302s);
    EXPECT_EQ(downloads(), 2u);
    EXPECT_EQ(read(file), "second version");
    EXPECT_EQ(script.ops.back(), "enabled on");
    // Loaded twice from the same path: the changed updated_at, not the file's name, is what causes
    // the second load.
    EXPECT_EQ(std::count(script.ops.begin(), script.ops.end(), "load " + file.string()), 2) << "the new version is loaded";
    EXPECT_EQ(planFolders(), std::vector<std::string> { "12" });
    EXPECT_EQ(meetingplan::Load(env)->UpdatedAt, "v2");
}

// A FIFO where the plan's script is downloaded to (its ".part"): nothing
// waits for a reader, the plan is not applied, and the operator is told
// which file stands in the way, not only the log.
TEST_F(MeetingPlansTest, AFifoAtTheScriptsPartFileIsRefusedAndSaid)
{
    Json p = plan(12, "plan script");
    // Without a digest the folder is simply "12", so the test knows beforehand where to put the
    // FIFO.
    p["script_sha256"] = "";
    offer(std::move(p));
    const fs::path part = plansDir() / "12" / "发言稿.DOCX.part";
    fs::create_directories(part.parent_path());
    // Opening a FIFO for writing normally blocks until somebody reads from it, so a plain open of
    // the part file would hang this test.
    ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
    login();
    EXPECT_EQ(languages.sourceLanguage(), "中文");
    EXPECT_TRUE(script.ops.empty());
    EXPECT_EQ(diagCount("meeting_plan_script_download_failed id=12"), 1u);
    EXPECT_TRUE(side.status.starts_with("状态：会议方案「方案12」的讲稿无法保存到 " + part.string() + "（")) << side.status;
    EXPECT_NE(side.status.find("管道"), std::string::npos) << side.status;
    EXPECT_TRUE(fs::is_fifo(part)) << "left as it is";
}

// The plan's name comes from the service unbounded: what is kept of it
// still reads, so the plan's end puts the operator's settings back.
TEST_F(MeetingPlansTest, APlanWithAHugeNameStillEndsWithTheSettingsPutBack)
{
    auto p = plan(9);
    std::string huge;
    for (int i = 0; i < 400000; ++i)
        huge += "方";
    p["name"] = huge;
    offer(p, 1s);
    login();
    EXPECT_EQ(languages.sourceLanguage(), "英语");
    ASSERT_TRUE(meetingplan::Load(env));
    // The name is 400000 characters of three bytes each, about 1.2 MB. It has to be cut before it
    // is stored, or the record would pass the limit for a state file.
    EXPECT_LE(fs::file_size(meetingplan::StatePath(env)), meetingplan::MaxStateBytes);

    offer(nullptr, 300s);
    kit.advance(4s);
    EXPECT_EQ(languages.sourceLanguage(), "中文");
    EXPECT_EQ(prefs.values["ui.target_langs"], "中文\n英语\n泰语");
    EXPECT_EQ(side.status, "状态：会议方案「" + meetingplan::PlanName(huge) + "」已结束，已恢复原来的设置");
    EXPECT_FALSE(fs::exists(meetingplan::StatePath(env)));
}

// A state that cannot be kept would leave no way back: the plan is not
// applied, and the operator is told.
TEST_F(MeetingPlansTest, APlanWhoseStateCannotBeSavedChangesNothing)
{
    auto p = plan(9);
    // This one field is already as long as a whole state file may be, so the record cannot fit.
    p["updated_at"] = std::string(meetingplan::MaxStateBytes, '9');
    offer(p, 1s);
    login();
    EXPECT_TRUE(side.status.starts_with("状态：会议方案「方案9」的记录无法保存，没有按它设置：")) << side.status;
    // No call at all: the state is saved before the first setting is touched, so a failure there
    // leaves nothing to undo.
    EXPECT_TRUE(side.calls.empty());
    EXPECT_TRUE(side.popups.empty());
    EXPECT_EQ(languages.sourceLanguage(), "中文");
    // Asked with count(), since operator[] would insert the key that is being looked for.
    EXPECT_EQ(prefs.values.count("ui.target_langs"), 0u);
    EXPECT_FALSE(fs::exists(meetingplan::StatePath(env)));
    EXPECT_EQ(diagCount("meeting_plan_state_save_failed err="), 1u);
}

// A state file cut short while its plan is in effect may hold the
// operator's own settings from before the plan: it is set aside whole, the
// operator is told where it is now, and the plans go on, taking the
// settings as they are now as "before": no plan is blocked for good.
TEST_F(MeetingPlansTest, AStateThatDoesNotReadIsSetAsideAndThePlansGoOn)
{
    auto read = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto write = [](const fs::path& f, const std::string& text) { std::ofstream(f, std::ios::binary) << text; };
    offer(plan(12), 1s);
    login();
    ASSERT_EQ(languages.sourceLanguage(), "英语");
    plans->onLogout();
    const fs::path file = meetingplan::StatePath(env);
    const std::string whole = read(file);
    // Losing its last three bytes leaves the record incomplete, so it can no longer be parsed.
    const std::string cut = whole.substr(0, whole.size() - 3);
    write(file, cut);
    side.calls.clear();
    side.popups.clear();

    login();
    const fs::path aside = file.string() + ".bad";
    EXPECT_EQ(read(aside), cut) << "not a byte lost";
    ASSERT_GE(side.popups.size(), 1u);
    EXPECT_EQ(side.popups[0].first, "会议方案记录无法读取");
    EXPECT_NE(side.popups[0].second.find("meeting_plan.json.bad"), std::string::npos) << side.popups[0].second;
    EXPECT_EQ(diagCount("meeting_plan_state_unreadable"), 1u);
    ASSERT_TRUE(meetingplan::Load(env)) << "the plan is in effect again, with a record of its own";
    // The logout left the plan's languages in place and the original 中文 is in the unreadable file,
    // so 英语 is what the new record takes as "before".
    EXPECT_EQ(meetingplan::Load(env)->Before.SourceLang, "英语") << "the settings of now as before";

    // Its end puts back what it took as before; the copy aside stays.
    offer(nullptr, 300s);
    kit.advance(4s);
    EXPECT_EQ(side.status, "状态：会议方案「方案12」已结束，已恢复原来的设置");
    EXPECT_EQ(languages.sourceLanguage(), "英语");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(aside), cut);
}

// A plan refused for its script's digest is named on the status line as a
// plan is everywhere: its name cut to what is kept of it.
TEST_F(MeetingPlansTest, ARefusedPlansNameIsCutAsEveryPlansName)
{
    auto p = plan(12, "s", "../../x");
    std::string huge;
    for (int i = 0; i < 400000; ++i)
        huge += "方";
    p["name"] = huge;
    offer(p);
    login();
    EXPECT_EQ(side.status, "状态：会议方案「" + meetingplan::PlanName(huge) + "」的讲稿校验码有误，没有按它设置");
}

TEST_F(MeetingPlansTest, AResultForAnEarlierLoginIsDropped)
{
    offer(plan(3));
    // The steps of login() are written out because the logout must come before settle(), while the
    // answer is still on its way.
    kit.logIn(kit.alice);
    plans->onLogin("alice");
    plans->onLogout();
    kit.settle();
    EXPECT_FALSE(meetingplan::Load(env));
    // The dropped result does not schedule a check either, so nothing goes on for a user who has
    // logged out.
    EXPECT_FALSE(plans->recheckPending());
    EXPECT_TRUE(side.calls.empty());
}

} // namespace
