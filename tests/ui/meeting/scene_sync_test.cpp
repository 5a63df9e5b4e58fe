/*
 * Drives MeetingSceneSync against a fake service and checks its scene list, per-user cache,
 * context of terms, migration of the local custom scene and edits. Work goes in two steps, a
 * background call and then a UI task with its result, and many tests stop between the two to log
 * out, switch accounts or inject a fault. settle() runs both steps; runUntilIdle() on the clock
 * runs the call and leaves its result waiting. Two further implementations of MeetingCalls hold
 * calls back or put them on real threads, for answers that come late, out of order or not at all.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/core/StringPreferences.h"
#include "internal/ui/meeting/MeetingAICorrections.h"
#include "internal/ui/meeting/MeetingSceneSync.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/UITestSupport.h"
#include "tests/ui/account/AccountKit.h"
#include "tests/ui/meeting/AccountMeetingCalls.h"

namespace {

using namespace ui;
using namespace std::chrono_literals;

// Scene sync over the account's calls: the call on the context's tasks, the
// result as a UI task.
using meetingtest::AccountMeetingCalls;

class SceneSyncTest : public ::testing::Test {
protected:
    SceneSyncTest()
    {
        MeetingSceneSync::Parts p;
        p.client = kit.service->sharedClient();
        p.calls = std::make_shared<AccountMeetingCalls>(*kit.service);
        p.prefs = &prefs;
        // Counts change notices, so a test can tell whether listeners were told, not just whether
        // the state moved.
        p.onChanged = [this] { ++changes; };
        sync = std::make_shared<MeetingSceneSync>(std::move(p));
    }

    // A scene made on the service as `user`, as another computer would.
    billing::MeetingScene addScene(std::int64_t user, std::string name, std::vector<billing::SceneTermGroup> groups = {})
    {
        auto other = kit.service->clientWithToken(kit.fake.issueToken(user));
        return MUST(other->CreateMeetingScene(name, "", "", groups));
    }
    // Scene 0 stands for the general context. The term is saved behind the sync's back and becomes
    // visible only when a context is loaded.
    billing::Terminology addTerm(std::int64_t user, std::int64_t scene, std::string source, std::string target)
    {
        auto other = kit.service->clientWithToken(kit.fake.issueToken(user));
        billing::Terminology t;
        t.SceneID = scene;
        t.SourceLanguage = "中文";
        t.TargetLanguage = "英语";
        t.SourceTerm = std::move(source);
        t.TargetTerm = std::move(target);
        return MUST(other->SaveTerminology(t));
    }
    // Does not settle, so that a test can look at the state before the service has answered. The
    // local scene is read from the fixture when the sync asks for it.
    void login(std::int64_t user, std::string key = "general")
    {
        kit.logIn(user);
        sync->onLogin(user, key, [this] { return local; }, [this](const std::string& k) { selected.push_back(k); });
    }
    std::vector<std::string> sceneNames() const
    {
        std::vector<std::string> out;
        for (const auto& s : sync->scenes().first)
            out.push_back(s.Name);
        return out;
    }
    // The cache is kept per user id, so one account's list is never read for another.
    std::string cache(std::int64_t user) const { return prefs.StringWithFallback("meeting_scenes_cache_" + std::to_string(user), ""); }

    AccountKit kit;
    core::MemoryPreferenceStore prefs;
    int changes = 0;
    std::pair<std::string, std::vector<meetingdomain::TermGroup>> local;
    std::vector<std::string> selected;
    std::shared_ptr<MeetingSceneSync> sync;
};

TEST_F(SceneSyncTest, CachedListFirstThenTheServicesList)
{
    billing::MeetingScene cached;
    cached.ID = 900;
    cached.Name = "缓存场景";
    cached.TermGroups = { { "英语", { "stent" } } };
    // The cache holds a JSON array of scenes in the service's own encoding, term groups included.
    prefs.SetString("meeting_scenes_cache_" + std::to_string(kit.alice), nlohmann::json::array({ billing::encode(cached) }).dump());
    addScene(kit.alice, "服务场景");

    login(kit.alice);
    EXPECT_TRUE(sync->available());
    // Before any task has run, the cached list is already in place and its one change notice sent.
    EXPECT_EQ(sceneNames(), std::vector<std::string> { "缓存场景" });
    EXPECT_EQ(sync->scenes().first[0].TermGroups[0].Terms, std::vector<std::string> { "stent" });
    EXPECT_EQ(changes, 1);
    kit.settle();
    EXPECT_EQ(sceneNames(), std::vector<std::string> { "服务场景" });
    EXPECT_EQ(sync->scenes().second, 6);
    EXPECT_NE(cache(kit.alice).find("服务场景"), std::string::npos);

    // A cache that does not read is ignored, and a failed list keeps what
    // was there: no migration, no context.
    prefs.SetString("meeting_scenes_cache_" + std::to_string(kit.bob), "{not json");
    // Both ports have to fail; a fault on one alone would leave the other free to answer.
    kit.fake.setFault(fakes::WebPort::Primary, "/api/v1/meeting-scenes", fakes::WebFault { .status = 500, .code = "busy" });
    kit.fake.setFault(fakes::WebPort::Backup, "/api/v1/meeting-scenes", fakes::WebFault { .status = 500, .code = "busy" });
    // A local scene is present on purpose: without one, the missing upload at the end would prove
    // nothing.
    local = { "本地场景", {} };
    LogCapture log;
    const std::size_t contexts = kit.callsTo("GET", "/api/v1/meeting-context");
    login(kit.bob);
    EXPECT_FALSE(sync->available());
    kit.settle();
    EXPECT_FALSE(sync->available());
    EXPECT_TRUE(sceneNames().empty());
    EXPECT_TRUE(!log.grep("[meeting-scenes] fetch scenes failed:").empty());
    EXPECT_EQ(kit.callsTo("GET", "/api/v1/meeting-context"), contexts);
    EXPECT_TRUE(kit.fake.scenes(kit.bob).empty());
}

// Walks one local scene through three logins, with the list full, the upload failing and the
// upload succeeding, and then one by another account. The marker in the preferences is written
// only on success, and that is what makes a retry possible.
TEST_F(SceneSyncTest, LocalSceneMigratesOnceRetriedAfterAFailureSkippedAtTheLimit)
{
    local = { "心脏外科年会", { { "英语", { "stent" } } } };
    // Full list: not tried, the marker stays empty.
    kit.fake.setMaxScenes(1);
    // One scene already fills the limit of one.
    addScene(kit.alice, "已有");
    LogCapture log;
    login(kit.alice, "custom");
    kit.settle();
    EXPECT_TRUE(!log.grep("[meeting-scenes] scene limit reached, local custom scene not migrated").empty());
    EXPECT_EQ(prefs.StringWithFallback("meeting_scene_custom_migrated_to", ""), "");

    // A failed upload is tried again at the next login. The list (a GET)
    // goes through; the upload (a POST on the same path) fails.
    kit.fake.setMaxScenes(6);
    sync->onLogout();
    login(kit.alice, "custom");
    // Fetches the list but leaves its result in the UI queue. The fault set next can then hit only
    // the upload that this result starts, not the list request itself.
    kit.clock.runUntilIdle();
    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        kit.fake.setFault(port, "/api/v1/meeting-scenes", fakes::WebFault { .status = 500, .code = "busy" });
    kit.settle();
    kit.fake.clearFaults();
    EXPECT_TRUE(!log.grep("[meeting-scenes] migrate local custom scene failed:").empty());
    EXPECT_EQ(prefs.StringWithFallback("meeting_scene_custom_migrated_to", ""), "");
    // The selection moves only after the upload has succeeded; a failure leaves the user on the
    // local scene.
    EXPECT_TRUE(selected.empty());

    login(kit.alice, "custom");
    kit.settle();
    // "已有" is at index 0, so the uploaded scene is at index 1.
    ASSERT_EQ(kit.fake.scenes(kit.alice).size(), 2u);
    const auto migrated = kit.fake.scenes(kit.alice)[1];
    EXPECT_EQ(migrated["name"], "心脏外科年会");
    EXPECT_EQ(migrated["template"], "");
    EXPECT_EQ(migrated["term_groups"][0]["terms"][0], "stent");
    // The marker names the account that received the scene.
    EXPECT_EQ(prefs.StringWithFallback("meeting_scene_custom_migrated_to", ""), std::to_string(kit.alice));
    // "custom" was selected at login, so the callback is given the uploaded scene's key.
    EXPECT_EQ(selected, std::vector<std::string> { "scene:" + std::to_string(migrated["id"].get<std::int64_t>()) });
    EXPECT_TRUE(!log.grep("[meeting-scenes] local custom scene migrated as scene ").empty());
    EXPECT_EQ(sceneNames(), (std::vector<std::string> { "已有", "心脏外科年会" }));
    EXPECT_NE(cache(kit.alice).find("心脏外科年会"), std::string::npos);

    // Once per installation: another account uploads nothing.
    login(kit.bob);
    kit.settle();
    EXPECT_TRUE(kit.fake.scenes(kit.bob).empty());
}

TEST_F(SceneSyncTest, ServiceWithoutMeetingAIIsLatched)
{
    // A 404 with an empty body is what the sync takes for a service that lacks this API, as
    // opposed to an API error with a code.
    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        kit.fake.setFault(port, "", fakes::WebFault { .status = 404, .emptyBody = true });
    LogCapture log;
    login(kit.alice);
    kit.settle();
    EXPECT_TRUE(sync->unsupported());
    EXPECT_FALSE(sync->available());
    EXPECT_TRUE(!log.grep("[meeting-scenes] server has no meeting AI API, using local scenes only").empty());
    EXPECT_EQ(changes, 2);
    kit.fake.clearFaults();

    // The faults are gone by now, so an unchanged count shows that the sync itself stopped asking,
    // for another account as well as for a direct loadContext.
    const std::size_t asked = kit.callsTo("GET", "/api/v1/meeting-scenes");
    login(kit.bob);
    sync->loadContext("general");
    kit.settle();
    EXPECT_EQ(kit.callsTo("GET", "/api/v1/meeting-scenes"), asked);
    EXPECT_EQ(kit.callsTo("GET", "/api/v1/meeting-context"), 0u);
    EXPECT_FALSE(sync->available());
}

TEST_F(SceneSyncTest, ContextOfAMissingSceneFallsBackToGeneral)
{
    const auto scene = addScene(kit.alice, "年会");
    addTerm(kit.alice, scene.ID, "支架", "stent");
    addTerm(kit.alice, 0, "通用", "general");
    login(kit.alice, "scene:" + std::to_string(scene.ID));
    kit.settle();
    EXPECT_EQ(sync->contextScene(), scene.ID);
    // Just the scene's own term: the general one is not mixed in.
    auto terms = sync->userTerms();
    ASSERT_EQ(terms.terms.size(), 1u);
    EXPECT_EQ(terms.terms[0].Source, "支架");
    EXPECT_EQ(terms.terms[0].SceneID, scene.ID);

    // No such scene is in the fetched list, so the general context is loaded in its place.
    sync->loadContext("scene:98765");
    kit.settle();
    EXPECT_EQ(sync->contextScene(), 0);
    ASSERT_EQ(sync->terminology().size(), 1u);
    EXPECT_EQ(sync->terminology()[0].SourceTerm, "通用");
}

// The account's calls, with the context loads held back until the test runs
// them, in the order it chooses.
class HeldContextCalls final : public MeetingCalls {
public:
    explicit HeldContextCalls(AccountService& service)
        : m_inner(service)
    {
    }
    // Sorts by task name: context loads are kept for the test to run by hand, and the rest goes on
    // at once, so logins and list fetches work as usual.
    void background(std::string_view name, std::function<void()> work) override
    {
        if (name == "meeting_scenes_context")
            held.push_back(std::move(work));
        else
            m_inner.background(name, std::move(work));
    }
    void toUI(std::string_view name, std::function<void()> fn) override { m_inner.toUI(name, std::move(fn)); }
    // Running an entry does not remove it, so indices stay fixed and the list only grows until it
    // is cleared.
    std::vector<std::function<void()>> held;

private:
    AccountMeetingCalls m_inner;
};

// Only the load started last may change the state. Both orders are covered: the newer load failing
// before the older succeeds, and the newer succeeding before the older.
TEST_F(SceneSyncTest, AnOlderLoadsAnswerIsDroppedWhateverItIs)
{
    const auto older = addScene(kit.alice, "旧场景");
    const auto newer = addScene(kit.alice, "新场景");
    addTerm(kit.alice, older.ID, "支架", "stent");
    auto calls = std::make_shared<HeldContextCalls>(*kit.service);
    MeetingSceneSync::Parts p;
    p.client = kit.service->sharedClient();
    p.calls = calls;
    p.prefs = &prefs;
    // Replaces the fixture's sync with one on the held calls. It has no onChanged callback, so
    // changes does not move in this test.
    sync = std::make_shared<MeetingSceneSync>(std::move(p));
    login(kit.alice);
    kit.settle();
    // Drops the load that the login itself started, so that the indices below begin at 0.
    calls->held.clear();

    // The older scene's load is slow; the newer one's fails first.
    sync->loadContext("scene:" + std::to_string(older.ID));
    sync->loadContext("scene:" + std::to_string(newer.ID));
    ASSERT_EQ(calls->held.size(), 2u);
    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        kit.fake.setFault(port, "/api/v1/meeting-context", fakes::WebFault { .status = 500, .code = "busy" });
    // Index 1 is the newer scene's load, run first and against the fault.
    calls->held[1]();
    kit.settle();
    ASSERT_FALSE(sync->contextLoadError().ok());
    kit.fake.clearFaults();
    // The older load now succeeds and brings a term, yet it may neither clear the error nor
    // install its scene.
    calls->held[0]();
    kit.settle();
    EXPECT_FALSE(sync->contextLoadError().ok()) << "the newer load's failure stays";
    EXPECT_NE(sync->contextScene(), older.ID);
    EXPECT_TRUE(sync->terminology().empty());

    // Nor does an older success replace a newer one.
    sync->loadContext("scene:" + std::to_string(older.ID));
    sync->loadContext("scene:" + std::to_string(newer.ID));
    // The two entries already run are still there, so the older load is at index 2 and the newer
    // at 3.
    ASSERT_EQ(calls->held.size(), 4u);
    calls->held[3]();
    kit.settle();
    EXPECT_EQ(sync->contextScene(), newer.ID);
    calls->held[2]();
    kit.settle();
    EXPECT_EQ(sync->contextScene(), newer.ID);
    // The newer scene has no terms, so a term here could only have come from the older load.
    EXPECT_TRUE(sync->terminology().empty());
    EXPECT_TRUE(sync->contextLoadError().ok());
    calls->held.clear(); // each holds the calls that hold it
}

// A result belongs to the login it was requested under. One that arrives after a logout or a
// change of account must not reach the list, the cache or the context.
TEST_F(SceneSyncTest, ResultsAfterALogoutLeaveTheStateAlone)
{
    const auto scene = addScene(kit.alice, "年会");
    addTerm(kit.alice, scene.ID, "支架", "stent");
    addTerm(kit.alice, 0, "通用", "general");
    login(kit.alice, "scene:" + std::to_string(scene.ID));
    kit.clock.runUntilIdle(); // the list is fetched, its result waits
    sync->onLogout();
    kit.settle();
    EXPECT_TRUE(sync->scenes().first.empty());
    // Had the late list been accepted, it would have been cached here and a context load would
    // have followed.
    EXPECT_EQ(cache(kit.alice), "");
    EXPECT_EQ(kit.callsTo("GET", "/api/v1/meeting-context"), 0u);

    login(kit.alice, "scene:" + std::to_string(scene.ID));
    kit.settle();
    EXPECT_EQ(sync->contextScene(), scene.ID);
    // Alice's general context arrives after Bob logged in (whose list fails).
    sync->loadContext("general");
    kit.clock.runUntilIdle();
    // Bob's list fails so that no context of his own is loaded, which would hide whether Alice's
    // late answer got through.
    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        kit.fake.setFault(port, "/api/v1/meeting-scenes", fakes::WebFault { .status = 500, .code = "busy" });
    login(kit.bob);
    kit.settle();
    EXPECT_EQ(sync->userID(), kit.bob);
    // Still the scene loaded earlier. Alice's late general context would have set this to 0 and
    // put "通用" into the list.
    EXPECT_EQ(sync->contextScene(), scene.ID);
    EXPECT_TRUE(sync->terminology().empty());
}

TEST_F(SceneSyncTest, TermWithoutIdGetsTheServicesIdSoEditsAndDeletesReachIt)
{
    login(kit.alice);
    kit.settle();
    billing::Terminology term;
    term.SourceLanguage = "中文";
    term.TargetLanguage = "英语";
    // The spaces are part of the test: the term is stored trimmed, even when the save fails.
    term.SourceTerm = " 支架 ";
    term.TargetTerm = "stent";

    // The first save fails: the local term stays, without an id.
    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        kit.fake.setFault(port, "/api/v1/terminology", fakes::WebFault { .status = 500, .code = "busy" });
    core::Error saveErr;
    sync->saveTerminology(term, [&](const billing::Terminology&, const core::Error& e) { saveErr = e; });
    kit.settle();
    kit.fake.clearFaults();
    EXPECT_FALSE(saveErr.ok());
    ASSERT_EQ(sync->terminology().size(), 1u);
    // ID 0 marks a term the service does not know yet. The update below therefore has to create it
    // there and take over the id it gets.
    EXPECT_EQ(sync->terminology()[0].ID, 0);
    EXPECT_EQ(sync->terminology()[0].SourceTerm, "支架");

    // Starts out as an error, so that ok() afterwards proves the callback ran. The same is done
    // for the deletion.
    core::Error updateErr(std::string("pending"));
    sync->updateTerminology(sync->terminology()[0], "支架", "coronary stent", [&](const core::Error& e) { updateErr = e; });
    kit.settle();
    EXPECT_TRUE(updateErr.ok()) << updateErr.message();
    ASSERT_EQ(kit.fake.terminology(kit.alice).size(), 1u);
    const auto onService = kit.fake.terminology(kit.alice)[0];
    EXPECT_EQ(onService["target_term"], "coronary stent");
    ASSERT_EQ(sync->terminology().size(), 1u);
    EXPECT_EQ(sync->terminology()[0].ID, onService["id"].get<std::int64_t>());

    // A second edit updates that term instead of creating another.
    sync->updateTerminology(sync->terminology()[0], "支架", "stent", {});
    kit.settle();
    // Still one term, so the edit went to the id adopted above.
    ASSERT_EQ(kit.fake.terminology(kit.alice).size(), 1u);
    EXPECT_EQ(kit.fake.terminology(kit.alice)[0]["target_term"], "stent");

    core::Error deleteErr(std::string("pending"));
    sync->deleteTerminology(sync->terminology()[0], [&](const core::Error& e) { deleteErr = e; });
    kit.settle();
    EXPECT_TRUE(deleteErr.ok());
    EXPECT_TRUE(sync->terminology().empty());
    EXPECT_TRUE(kit.fake.terminology(kit.alice).empty());
}

// A save does two separate things, a change to the local list and a request to the service. Here
// each is seen without the other: logged out, the term stays local and the caller gets
// errNotLoggedIn; for another scene, it reaches the service but not the local list.
TEST_F(SceneSyncTest, TermsOfAnotherSceneAndWhileLoggedOut)
{
    core::Error err;
    billing::Terminology term;
    term.SourceLanguage = "中文";
    term.TargetLanguage = "English";
    term.SourceTerm = "支架";
    term.TargetTerm = "stent";
    sync->saveTerminology(term, [&](const billing::Terminology&, const core::Error& e) { err = e; });
    kit.settle();
    EXPECT_TRUE(err.is(errNotLoggedIn));
    EXPECT_EQ(sync->terminology().size(), 1u);

    login(kit.alice);
    kit.settle();
    // The loaded context is the general one, scene 0, so a term of scene 77 does not belong in the
    // list on display. The list is empty because the login replaced the term saved before it.
    term.SceneID = 77;
    sync->saveTerminology(term, [&](const billing::Terminology&, const core::Error& e) { err = e; });
    kit.settle();
    EXPECT_TRUE(err.ok());
    EXPECT_TRUE(sync->terminology().empty());
    EXPECT_EQ(kit.fake.terminology(kit.alice).size(), 1u);

    // Scene edits while logged out send nothing.
    sync->onLogout();
    // onLogout() resets the sync; the client's token is emptied separately.
    kit.client().SetToken("");
    const std::size_t before = kit.callsTo("POST", "/api/v1/meeting-scenes");
    sync->saveScene(0, "新场景", "", "", {}, [&](const billing::MeetingScene&, const core::Error& e) { err = e; });
    kit.settle();
    EXPECT_TRUE(err.is(errNotLoggedIn));
    EXPECT_EQ(kit.callsTo("POST", "/api/v1/meeting-scenes"), before);
}

TEST_F(SceneSyncTest, SaveAndDeleteScenes)
{
    login(kit.alice);
    kit.settle();
    billing::MeetingScene saved;
    core::Error err;
    // Id 0 asks for a new scene. The id the service gives it comes back through the callback and
    // is used for the edit below.
    sync->saveScene(0, "发布会", "新药发布", "medical", { { "英语", { "target" } } },
        [&](const billing::MeetingScene& s, const core::Error& e) { saved = s, err = e; });
    kit.settle();
    ASSERT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(sceneNames(), std::vector<std::string> { "发布会" });
    EXPECT_EQ(kit.fake.scenes(kit.alice)[0]["template"], "medical");

    // An existing id edits in place, so the list still has one scene, under its new name.
    sync->saveScene(saved.ID, "发布会二", "新药发布", "ignored", {}, [&](const billing::MeetingScene&, const core::Error& e) { err = e; });
    kit.settle();
    EXPECT_EQ(sceneNames(), std::vector<std::string> { "发布会二" });

    // Id 0 again with a name in use: the service refuses, and the error keeps its code for the
    // wording.
    sync->saveScene(0, "发布会二", "", "", {}, [&](const billing::MeetingScene&, const core::Error& e) { err = e; });
    kit.settle();
    EXPECT_EQ(meetingSceneErrorText(err), "已经有同名的场景了（也不能叫「通用」），请换一个名字");

    // Gone on the service already: still a success, and gone from the cache.
    auto other = kit.service->clientWithToken(kit.fake.issueToken(kit.alice));
    // Deleted by another client, so the sync still lists a scene that the service no longer has.
    MUST(other->DeleteMeetingScene(saved.ID));
    err = core::Error(std::string("pending"));
    sync->deleteScene(saved.ID, [&](const core::Error& e) { err = e; });
    kit.settle();
    EXPECT_TRUE(err.ok());
    EXPECT_TRUE(sceneNames().empty());
    // The cache is rewritten as an empty array, not left with the deleted scene.
    EXPECT_EQ(cache(kit.alice), "[]");
}

// Service calls on threads of their own, so the test can hold one at the
// service and move the manual clock past the client's limit meanwhile.
class ThreadedCalls final : public MeetingCalls {
public:
    explicit ThreadedCalls(UITaskQueue& queue)
        : m_queue(queue)
    {
    }
    // A std::thread destroyed while still joinable ends the program, so all are joined first.
    ~ThreadedCalls() override { join(); }
    void background(std::string_view, std::function<void()> work) override
    {
        // A running call may start another from its own thread, so the list is shared between
        // threads and needs the lock.
        std::lock_guard lk(m_mu);
        m_threads.emplace_back(std::move(work));
    }
    void toUI(std::string_view name, std::function<void()> fn) override { m_queue.enqueueUI(name, std::move(fn)); }
    // Waits for every call started so far.
    void join()
    {
        // The threads are swapped out under the lock and joined outside it. A call that starts
        // another while being waited for can then take the lock, and the next pass joins the new
        // thread; the loop ends when a pass finds none.
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lk(m_mu);
                threads.swap(m_threads);
            }
            if (threads.empty())
                return;
            for (auto& t : threads)
                t.join();
        }
    }
    // Every call and every result, until nothing is left.
    void drain()
    {
        // Results can start new calls and calls enqueue new results, so the two alternate. It ends
        // when, with all calls joined, the queue had nothing to run.
        do
            join();
        while (uitest::pump(m_queue) > 0);
    }

private:
    UITaskQueue& m_queue;
    std::mutex m_mu;
    std::vector<std::thread> m_threads;
};

// A creation whose answer never came: the client gives up at its limit while
// the service, holding the request, still makes the scene.
class UnansweredCreateTest : public SceneSyncTest {
protected:
    UnansweredCreateTest()
    {
        MeetingSceneSync::Parts p;
        p.client = kit.service->sharedClient();
        p.calls = calls;
        p.prefs = &prefs;
        // The base constructor has already built a sync on the kit's calls; this one, on real
        // threads, takes its place.
        sync = std::make_shared<MeetingSceneSync>(std::move(p));
    }
    // Hides the base version and does not settle, because these calls are finished by join() or
    // drain().
    void login(std::int64_t user)
    {
        kit.logIn(user);
        sync->onLogin(user, "general", [this] { return local; }, [this](const std::string& k) { selected.push_back(k); });
    }
    // Holds the next request to the scenes' path at the service, lets the
    // client's limit pass, then lets the service carry it out.
    void holdNextSceneRequestPastTheLimit(const std::function<void()>& send)
    {
        // One request only: later ones are answered normally, which the second attempt in each
        // test depends on.
        kit.fake.setFault(fakes::WebPort::Primary, "/api/v1/meeting-scenes", fakes::WebFault { .slow = 60s, .times = 1 });
        const std::size_t sent = sceneCreations();
        // Counted before sending, so that the waits below look for an increase and work with
        // scenes already present.
        const std::size_t made = kit.fake.scenes(kit.alice).size();
        send();
        // The request must have reached the service before the clock moves, or the client could
        // give up on one that never arrived. ASSERT_TRUE returns on failure, so this helper has to
        // return void.
        ASSERT_TRUE(eventually([&] { return sceneCreations() > sent; }));
        kit.clock.advance(8s);
        // Brings the client's failure through to the callback while the service is still holding
        // the request, so the sync has finished with an error before the scene exists.
        calls->drain();
        kit.fake.releaseSlow();
        ASSERT_TRUE(eventually([&] { return kit.fake.scenes(kit.alice).size() > made; }));
    }
    // Real time only as a hang guard: the fake serves on threads of its own.
    static bool eventually(const std::function<bool()>& done)
    {
        // 6000 rounds of 10 ms give about a minute at most. The condition is asked once more after
        // the loop, so a change during the last sleep still counts.
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    }
    std::size_t sceneCreations() const { return kit.callsTo("POST", "/api/v1/meeting-scenes"); }

    std::shared_ptr<ThreadedCalls> calls = std::make_shared<ThreadedCalls>(kit.context->queue());
};

// After an unanswered creation the sync cannot know whether the scene was made. The next attempt
// therefore reloads the list first and adopts a scene it finds there instead of posting a second
// one.
TEST_F(UnansweredCreateTest, TheSceneIsFoundBeforeItIsCreatedAgain)
{
    login(kit.alice);
    calls->drain();
    core::Error err;
    billing::MeetingScene got;
    auto done = [&](const billing::MeetingScene& s, const core::Error& e) { got = s, err = e; };
    holdNextSceneRequestPastTheLimit([&] { sync->saveScene(0, "发布会", "", "medical", {}, done); });
    // The user sees an ordinary network error, although the service has made the scene by now.
    EXPECT_EQ(meetingSceneErrorText(err), "网络异常，请稍后重试");
    EXPECT_TRUE(sceneNames().empty()) << "made, yet not seen";

    // Created again by the operator: the reloaded list has it.
    sync->saveScene(0, "发布会", "", "medical", {}, done);
    calls->drain();
    ASSERT_TRUE(err.ok()) << meetingSceneErrorText(err);
    ASSERT_EQ(kit.fake.scenes(kit.alice).size(), 1u);
    EXPECT_EQ(got.ID, kit.fake.scenes(kit.alice)[0]["id"].get<std::int64_t>());
    // The count stays at one: the second attempt succeeded without a POST, with the id from the
    // list.
    EXPECT_EQ(sceneCreations(), 1u);
    EXPECT_EQ(sceneNames(), std::vector<std::string> { "发布会" });
    EXPECT_NE(cache(kit.alice).find("发布会"), std::string::npos);

    // Answered creations go straight to the service again.
    sync->saveScene(0, "年会", "", "", {}, done);
    calls->drain();
    EXPECT_TRUE(err.ok());
    // One GET from the login and one from the check before the second attempt. The third creation
    // added none, since nothing was left unanswered.
    EXPECT_EQ(kit.callsTo("GET", "/api/v1/meeting-scenes"), 2u);
    EXPECT_EQ(sceneNames(), (std::vector<std::string> { "发布会", "年会" }));
}

TEST_F(UnansweredCreateTest, AnUnansweredUploadOfTheLocalSceneIsMarkedDoneWhenFound)
{
    // Terms but no description, so the upload uses the default name, which is how the scene is
    // recognised below.
    local = { "", { { "英语", { "stent" } } } };
    login(kit.alice);
    // join() and not drain(): draining would run the result as well and start the upload before
    // the fault is set.
    calls->join(); // the list has come; its result, which starts the upload, waits
    // Running the queued list result is what sends the upload, so pumping the queue takes the
    // place of a direct save here.
    holdNextSceneRequestPastTheLimit([&] { uitest::pump(kit.context->queue()); });
    EXPECT_EQ(prefs.StringWithFallback("meeting_scene_custom_migrated_to", ""), "");
    EXPECT_TRUE(selected.empty());

    // The next login (of this run or the next) finds it and uploads nothing.
    sync->onLogout();
    login(kit.alice);
    calls->drain();
    ASSERT_EQ(kit.fake.scenes(kit.alice).size(), 1u);
    const auto made = kit.fake.scenes(kit.alice)[0];
    EXPECT_EQ(made["name"], "我的会议场景");
    // The creation held earlier is still the only one; the second login found the scene in its
    // list.
    EXPECT_EQ(sceneCreations(), 1u);
    EXPECT_EQ(prefs.StringWithFallback("meeting_scene_custom_migrated_to", ""), std::to_string(kit.alice));
    // Finding the scene ends the migration as a successful upload would: this marker is empty, the
    // other one names the account, and the selection moves.
    EXPECT_EQ(prefs.StringWithFallback("meeting_scene_custom_migrating", ""), "");
    EXPECT_EQ(selected, std::vector<std::string> { "scene:" + std::to_string(made["id"].get<std::int64_t>()) });
    EXPECT_EQ(sceneNames(), std::vector<std::string> { "我的会议场景" });
}

TEST_F(SceneSyncTest, CorrectionsAddRecognitionTerms)
{
    const auto scene = addScene(kit.alice, "年会");
    {
        auto other = kit.service->clientWithToken(kit.fake.issueToken(kit.alice));
        billing::ASRTerm t;
        t.SceneID = scene.ID;
        t.Language = "中文";
        t.Term = "crispr";
        t.Misheard = "克里斯";
        t.Origin = "correction";
        MUST(other->SaveASRTerm(t));
    }
    login(kit.alice, "scene:" + std::to_string(scene.ID));
    kit.settle();
    ASSERT_EQ(sync->userTerms().asrTerms.size(), 1u);

    // Blank corrections: done at once, nothing posted.
    bool called = false;
    const int before = changes;
    // The corrected text is blank, so nothing is left to save. The callback runs before the call
    // returns, without settle(), and no change notice or queued task follows.
    sync->addASRTerms(scene.ID, "中文", { { "x", "  " } }, [&](const core::Error& e) { called = e.ok(); });
    EXPECT_TRUE(called);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(kit.context->queue().depth(), 0u);

    core::Error err(std::string("pending"));
    // "zh" and "中文" count as the same language, the texts are trimmed, and the empty pair is
    // dropped.
    sync->addASRTerms(scene.ID, "zh", { { " 克瑞斯普 ", " CRISPR " }, { "", "" } }, [&](const core::Error& e) { err = e; });
    kit.settle();
    EXPECT_TRUE(err.ok());
    const auto terms = sync->userTerms();
    // "CRISPR" matches the stored "crispr" when case is ignored, so the local list keeps its one
    // entry. The service is sent the correction all the same and ends up with two.
    ASSERT_EQ(terms.asrTerms.size(), 1u);
    EXPECT_EQ(terms.asrTerms[0].Term, "crispr");
    const auto onService = kit.fake.asrTerms(kit.alice);
    ASSERT_EQ(onService.size(), 2u);
    EXPECT_EQ(onService[1]["term"], "CRISPR");
    EXPECT_EQ(onService[1]["misheard"], "克瑞斯普");
    EXPECT_EQ(onService[1]["origin"], "correction");
}

// Hot words kept from a correction reach the service long after the tap:
// when it refuses them, the status that says so is held, or the live run's
// progress would hide it at once.
TEST_F(SceneSyncTest, HotWordsTheServiceRefusesAreHeldOnTheStatusLine)
{
    struct Facts final : CorrectionFacts {
        std::string sceneName() const override { return "通用"; }
        std::string asrEngine() const override { return "qwen"; }
        std::string asrModel() const override { return "qwen3-asr-flash-realtime"; }
        std::string translationProvider() const override { return "dashscope"; }
        std::string translatorName() const override { return "DashScope"; }
    } facts;
    // Runs on the kit's clock, so advancing that clock drives the outbox. It is declared before
    // corrections, as are facts and status, because corrections keeps pointers to them and must be
    // destroyed first.
    meetingai::CorrectionOutbox outbox { kit.clock, {}, 50 };
    RecordedStatus status;
    MeetingAICorrections corrections { MeetingAICorrectionParts {
        .outbox = &outbox, .facts = &facts, .sync = sync.get(), .status = &status } };
    login(kit.alice);
    kit.settle();
    // Set after the login has settled, so only the upload of the hot words meets the fault.
    for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
        kit.fake.setFault(port, "/api/v1/asr-terms", fakes::WebFault { .status = 503, .code = "down" });

    const std::vector<meetingai::CorrectionFragment> fixed { { "克瑞斯普", "CRISPR" } };
    corrections.recordASRCorrection("中文", fixed, fixed, 0, true, false);
    kit.advance(30s);
    // Looks at held and not at the plain texts, because a status that is merely shown could be
    // overwritten. On failure the last plain status is printed, if there is one.
    ASSERT_EQ(status.held.size(), 1u) << (status.texts.empty() ? std::string() : status.texts.back());
    // The message has two halves: the words already work on this computer, and just the copy to
    // the service failed.
    EXPECT_TRUE(status.held[0].starts_with("状态：识别热词已在本机生效，同步到服务器失败（")) << status.held[0];
}

} // namespace
