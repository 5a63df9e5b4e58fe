/*
 * Runs MeetingSelection against a live MeetingSceneSync and checks what a chosen meeting scene
 * sends out: recognition terms and scene text to two engines, a hint to the translator, snapshots
 * for readers, and the normalised key in the preferences. A test fills the preferences or the fake
 * service, then calls build(), start() and, where an account matters, login(), in that order. The
 * speaker, hot words, script words and running flag are fixture fields that the wired callbacks
 * read when asked, so a test changes them by assignment. The closing test needs no fixture and
 * checks how the local custom scene is stored.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/core/StringPreferences.h"
#include "internal/meetingdomain/Builtin.h"
#include "internal/ui/meeting/MeetingSelection.h"
#include "internal/ui/recognition/ASRReconnectRequests.h"
#include "internal/ui/translation/TranslatorProvider.h"
#include "tests/ui/account/AccountKit.h"
#include "tests/ui/meeting/AccountMeetingCalls.h"
#include "tests/ui/FakeTranslators.h"

namespace {

using namespace ui;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Translate echoes its input because no test here looks at a translation. The hints are kept in
// order, so back() is the one in force, and an empty string there shows that an earlier hint was
// cleared.
class HintedTranslator final : public translate::Translator, public translate::DomainHintSetter {
public:
    std::string Name() const override { return "hinted"; }
    core::Result<std::string> Translate(const core::Context&, std::string_view, std::string_view, std::string_view text) override
    {
        return std::string(text);
    }
    void SetDomainHint(std::string_view hint) override { hints.emplace_back(hint); }
    Strings hints;
};

// An engine that keeps what reached it.
struct RecordingEngine final : RecognitionTermsTarget {
    // Each update carries the whole list, not a difference, so back() is what the engine would be
    // using now.
    void UpdateHotwords(const std::vector<std::string>& h) override { hotwords.push_back(h); }
    void UpdateSceneContext(std::string_view s) override { scenes.emplace_back(s); }
    std::vector<Strings> hotwords;
    Strings scenes;
};

// The selection gets a pointer to this object, so assigning language changes the speaker for the
// next recognition update without a rebuild.
struct Speaker final : SpeakerLanguage {
    std::string language = "中文";
    std::string speakerLanguage() const override { return language; }
};

using meetingtest::AccountMeetingCalls;

class MeetingSelectionTest : public ::testing::Test {
protected:
    MeetingSelectionTest()
    {
        // The process id and test name keep test processes that run side by side out of each
        // other's logs. The folder is emptied first in case an earlier process had the same id.
        diagFolder = std::filesystem::temp_directory_path() / ("meeting_selection_" + std::to_string(::getpid()) + "_"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(diagFolder);
        diag = MUST(newNamedDiagLogger(diagFolder, "meeting"));
        provider = std::make_unique<TranslatorProviderState>(translate::RuntimeConfig {},
            uitest::fakeTranslators({ "chat_completions" }, translator));
        // The hint checks read the HintedTranslator, so it has to be the provider in use before a
        // selection starts.
        MUST(provider->setTranslatorProvider("chat_completions"));
        reconnects = std::make_shared<ASRReconnectRequests>(kit.clock, kit.context->queue(), diag);
        // Recognition refers back to the fixture: it answers from running and counts into
        // restarts.
        reconnects->setRecognition(std::make_shared<Recognition>(*this));
    }
    ~MeetingSelectionTest() override
    {
        // The log is closed before its folder goes, so that no file in it is still open for
        // writing.
        if (diag)
            (void)diag->Close();
        std::filesystem::remove_all(diagFolder);
    }

    // Can be called again within a test: it replaces both sync and selection but keeps the
    // preferences, which is how a restart of the program is played through.
    void build()
    {
        MeetingSceneSync::Parts p;
        p.client = kit.service->sharedClient();
        p.calls = std::make_shared<AccountMeetingCalls>(*kit.service);
        p.prefs = &prefs;
        // The sync is built before the selection it reports to, so the pointer can still be null
        // here. It is looked up at each call, which also lets a later build() put another
        // selection in place.
        p.onChanged = [this] {
            if (selection)
                selection->notifyMeetingScenesChanged();
        };
        sync = std::make_shared<MeetingSceneSync>(std::move(p));
        MeetingSelectionParts s;
        s.prefs = &prefs;
        s.sync = sync;
        s.snapshots = snapshots;
        s.translator = provider.get();
        s.speaker = &speaker;
        s.engines = { qwen, dashScope };
        s.reconnects = reconnects.get();
        // Both term sources are read from the fixture at the time of the call, so words assigned
        // after build() still count.
        s.userHotwords = [this] { return hotwords; };
        s.scriptTerms = [this](const std::string&) { return script; };
        s.diag = diag;
        selection = std::make_unique<MeetingSelection>(std::move(s));
    }
    // Needs build() and start() first: the key handed to the sync is the one in force at this
    // moment. The two callbacks let the sync fetch the local custom scene and move the selection
    // once that scene has been uploaded. settle() then runs the fetches and their results, so
    // callers see the finished state.
    void login(std::int64_t user)
    {
        kit.logIn(user);
        sync->onLogin(user, selection->selectionKey(), [this] { return selection->getLocalCustomScene(); },
            [this](const std::string& k) { selection->selectMigratedScene(k); });
        kit.settle();
    }
    // Goes through a client of its own, so the sync under test learns of the scene only by
    // fetching the list.
    billing::MeetingScene addScene(std::int64_t user, std::string name, std::string description = {}, std::string templ = {},
        std::vector<billing::SceneTermGroup> groups = {})
    {
        auto other = kit.service->clientWithToken(kit.fake.issueToken(user));
        return MUST(other->CreateMeetingScene(name, description, templ, groups));
    }
    std::string diagText() const
    {
        std::ifstream in(diag->Path());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Members are destroyed in reverse order, so the selection goes first, while the preferences,
    // speaker and reconnects it points to still exist. Keep kit at the top and selection at the
    // bottom.
    AccountKit kit;
    core::MemoryPreferenceStore prefs;
    std::filesystem::path diagFolder;
    DiagLoggerPtr diag;
    std::shared_ptr<HintedTranslator> translator = std::make_shared<HintedTranslator>();
    std::unique_ptr<TranslatorProviderState> provider;
    std::shared_ptr<ASRReconnectRequests> reconnects;
    bool running = false;
    int restarts = 0;
    struct Recognition final : ASRRestartPort {
        MeetingSelectionTest& t;
        explicit Recognition(MeetingSelectionTest& test)
            : t(test)
        {
        }
        bool asrRunning() const override { return t.running; }
        void restartASR(bool) override { ++t.restarts; }
    };
    Speaker speaker;
    std::shared_ptr<RecordingEngine> qwen = std::make_shared<RecordingEngine>();
    std::shared_ptr<RecordingEngine> dashScope = std::make_shared<RecordingEngine>();
    Strings hotwords;
    Strings script;
    std::shared_ptr<MeetingSnapshots> snapshots = std::make_shared<MeetingSnapshots>();
    std::shared_ptr<MeetingSceneSync> sync;
    std::unique_ptr<MeetingSelection> selection;
};

// A stored key is trimmed, but its case counts: " medical " becomes "medical", while " Medical"
// matches no domain and becomes "general". A well-formed scene key survives even though no scene
// is known yet, and the cleaned key is written back to the preferences.
TEST_F(MeetingSelectionTest, StoredKeysAtStart)
{
    for (const auto& [stored, key] : std::vector<std::pair<std::string, std::string>> {
             { " Medical", "general" }, { " medical ", "medical" }, { "foo", "general" }, { " scene:42 ", "scene:42" } }) {
        prefs.SetString("ui.meeting_domain", stored);
        build();
        selection->start();
        EXPECT_EQ(selection->selectionKey(), key) << stored;
        EXPECT_EQ(prefs.StringWithFallback("ui.meeting_domain", ""), key) << stored;
    }
    // Logged out, scene 42 is not known yet: the general domain is in use.
    EXPECT_EQ(selection->currentMeetingDomain().Key, "general");
    // The general domain has no hint, and that is sent as an empty string rather than left unsent.
    EXPECT_EQ(translator->hints.back(), "");
}

TEST_F(MeetingSelectionTest, AMissingSceneIsDroppedOnlyOnceTheListLacksIt)
{
    const auto kept = addScene(kit.alice, "年会", "心脏外科年会");
    prefs.SetString("ui.meeting_domain", "scene:" + std::to_string(kept.ID));
    build();
    selection->start();
    // The list has not come yet, so the general domain serves for now while the stored key stays
    // as it is.
    EXPECT_EQ(selection->currentMeetingDomain().Key, "general");
    login(kit.alice);
    EXPECT_EQ(selection->selectionKey(), "scene:" + std::to_string(kept.ID));
    EXPECT_EQ(selection->currentMeetingDomain().RecognitionContext, "心脏外科年会");
    EXPECT_EQ(qwen->scenes.back(), "心脏外科年会");
    EXPECT_TRUE(translator->hints.back().starts_with("【当前会议场景（用户自定义）】心脏外科年会"));

    // With the list loaded, an unknown scene key is still accepted as the selection; only its
    // domain falls back to general. The key itself is dropped at the next change notice, and the
    // preferences follow.
    selection->applyMeetingSelection("scene:4242");
    EXPECT_EQ(selection->selectionKey(), "scene:4242");
    EXPECT_EQ(selection->currentMeetingDomain().Key, "general");
    // The next change the scene sync reports finds 4242 missing.
    selection->notifyMeetingScenesChanged();
    EXPECT_EQ(selection->selectionKey(), "general");
    EXPECT_EQ(prefs.StringWithFallback("ui.meeting_domain", ""), "general");
}

// No custom description or terms are stored, so "custom" resolves to an empty scene. The empty
// texts must still be sent, or the engines and translator would go on working with the medical
// ones.
TEST_F(MeetingSelectionTest, CustomWithAnEmptySceneClearsTheHint)
{
    build();
    selection->start();
    selection->applyMeetingSelection("medical");
    EXPECT_TRUE(translator->hints.back().starts_with("【当前会议领域：医学】"));
    selection->applyMeetingSelection(" custom ");
    EXPECT_EQ(selection->selectionKey(), "custom");
    EXPECT_EQ(translator->hints.back(), "");
    EXPECT_EQ(qwen->scenes.back(), "");
    EXPECT_EQ(dashScope->scenes.back(), "");
    ASSERT_TRUE(snapshots->echo());
    EXPECT_EQ(snapshots->echo()->scene, "");
}

TEST_F(MeetingSelectionTest, ReconnectOnlyWhileRecognising)
{
    build();
    selection->start();
    selection->applyMeetingSelection("medical");
    EXPECT_FALSE(reconnects->pending());
    running = true;
    // The same key again, now with recognition running: choosing it anew asks for a reconnect, so
    // an unchanged key is not skipped.
    selection->applyMeetingSelection("medical");
    EXPECT_TRUE(reconnects->pending());
    // The request waits on the kit's clock; once the timeout has passed, the restart is made,
    // exactly once.
    kit.advance(ASRReconnectRequests::timeout);
    EXPECT_EQ(restarts, 1);
    const std::string text = diagText();
    EXPECT_NE(text.find("asr_reconnect_requested reason=\"meeting_scene:medical\""), std::string::npos) << text;
    EXPECT_NE(text.find("meeting_domain_recognition key=\"medical\" speaker=\"中文\" domain_terms=28 scene=false"), std::string::npos);
}

TEST_F(MeetingSelectionTest, TermOrderForEachSpeaker)
{
    // The group with an empty language serves both speakers tested here, the others only their
    // own. The description is empty, so the name becomes the scene text expected below.
    const auto scene = addScene(kit.alice, "药企发布会", "", "medical",
        { { "", { "共用" } }, { "英语", { "stent" } }, { "中文", { "支架" } } });
    {
        auto other = kit.service->clientWithToken(kit.fake.issueToken(kit.alice));
        // Saved before the login, so that the context loaded for the scene brings these
        // corrections along.
        for (auto [lang, term] : std::vector<std::pair<std::string, std::string>> { { "英语", "angioplasty" }, { "中文", "球囊" } }) {
            billing::ASRTerm t;
            t.SceneID = scene.ID;
            t.Language = lang;
            t.Term = term;
            t.Origin = "correction";
            MUST(other->SaveASRTerm(t));
        }
    }
    hotwords = { "临床试验", "crispr", "自己的词" };
    script = { "讲稿词" };
    build();
    selection->start();
    login(kit.alice);
    selection->applyMeetingSelection("scene:" + std::to_string(scene.ID));
    kit.settle();

    // A copy, because the engine's list grows again at the language change below and a reference
    // into it could dangle. The size is asserted, not just expected, since the indexing and the
    // tail of five rely on it.
    const auto zh = qwen->hotwords.back();
    ASSERT_GE(zh.size(), 33u);
    EXPECT_EQ(zh[0], "讲稿词");
    EXPECT_EQ(zh[1], "临床试验"); // the hot word sits at the domain term's place
    const Strings tail(zh.end() - 5, zh.end());
    // After the template's own terms come the shared group, the speaker's group, the corrections,
    // and last the hot words not placed yet.
    EXPECT_EQ(tail, (Strings { "共用", "支架", "球囊", "crispr", "自己的词" })); // "CRISPR" and "crispr" both stay
    EXPECT_EQ(std::count(zh.begin(), zh.end(), "临床试验"), 1);
    EXPECT_EQ(dashScope->hotwords.back(), zh);
    EXPECT_EQ(snapshots->echo()->hotwords, zh);
    EXPECT_EQ(snapshots->echo()->scene, "药企发布会");
    const auto glossary = snapshots->glossary().load();
    ASSERT_TRUE(glossary);
    // The glossary carries the user's hot words alone, not the merged list the engines get.
    EXPECT_EQ(glossary->hotwords, hotwords);
    EXPECT_EQ(glossary->userSceneID, scene.ID);
    EXPECT_EQ(glossary->domain.Key, "scene:" + std::to_string(scene.ID));

    // Same scene, other speaker: the template's terms and the Chinese group and correction drop
    // out. With no domain term to stand in for, "临床试验" returns to its place at the head of the hot
    // words.
    speaker.language = "英语";
    selection->applyMeetingDomainRecognition();
    EXPECT_EQ(qwen->hotwords.back(), (Strings { "讲稿词", "共用", "stent", "angioplasty", "临床试验", "crispr", "自己的词" }));
}

TEST_F(MeetingSelectionTest, MigrationMovesCustomButNotABuiltinChoice)
{
    prefs.SetString("ui.meeting_domain_custom_desc", "心脏外科年会");
    prefs.SetString("ui.meeting_domain_custom_terms", "【英语】\nstent");
    prefs.SetString("ui.meeting_domain", "custom");
    build();
    selection->start();
    EXPECT_EQ(selection->currentMeetingDomain().RecognitionContext, "心脏外科年会");
    login(kit.alice);
    ASSERT_EQ(kit.fake.scenes(kit.alice).size(), 1u);
    const auto id = kit.fake.scenes(kit.alice)[0]["id"].get<std::int64_t>();
    EXPECT_EQ(selection->selectionKey(), "scene:" + std::to_string(id));
    EXPECT_EQ(selection->currentMeetingDomain().Label, "心脏外科年会");
    // The local scene stays in the preferences.
    EXPECT_EQ(prefs.StringWithFallback("ui.meeting_domain_custom_desc", ""), "心脏外科年会");

    sync->onLogout();
    // Emptying the marker reopens the upload, which otherwise happens once per installation. Bob's
    // account then receives the scene, but his selection stays on "finance", because only a
    // "custom" selection is moved.
    prefs.SetString("meeting_scene_custom_migrated_to", "");
    selection->applyMeetingSelection("finance");
    login(kit.bob);
    EXPECT_EQ(kit.fake.scenes(kit.bob).size(), 1u);
    EXPECT_EQ(selection->selectionKey(), "finance");
}

// The readers touch nothing but the snapshots and the two atomics; hotwords is written on the
// test's thread alone.
TEST_F(MeetingSelectionTest, SnapshotsReadWhileReplaced)
{
    build();
    selection->start();
    selection->applyMeetingSelection("medical");
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                auto g = snapshots->glossary().sentenceGlossaryFor("中文", "英语", "临床试验的对照组");
                auto echo = snapshots->echo();
                if (echo && !echo->hotwords.empty())
                    reads.fetch_add(1);
                (void)g;
            }
        });
    }
    // Runs at least 200 replacements and goes on until 50 reads have met a filled list, so the two
    // sides really overlap. The cap at 100000 keeps a stalled reader from hanging the test.
    for (int i = 0; i < 200 || reads.load() < 50; ++i) {
        hotwords = { "词" + std::to_string(i) };
        selection->applyMeetingDomainRecognition();
        if (i > 100000)
            break;
    }
    // Must come before the joins, as the readers loop until they see it.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(snapshots->echo()->hotwords.back(), hotwords.back());
}

TEST(MeetingCustomScenePrefs, LoadAndSave)
{
    core::MemoryPreferenceStore prefs;
    // The description is stored untouched and trimmed only on loading. Terms are written one to a
    // line: the group without a language has no heading and stands first, the others follow under
    // their language in 【】.
    saveCustomMeetingScene(prefs, " 原样 ", { { "", { "A" } }, { "英语", { "B", "C" } } });
    EXPECT_EQ(prefs.StringWithFallback("ui.meeting_domain_custom_desc", ""), " 原样 ");
    EXPECT_EQ(prefs.StringWithFallback("ui.meeting_domain_custom_terms", ""), "A\n【英语】\nB\nC");
    const auto scene = loadCustomMeetingScene(prefs);
    EXPECT_EQ(scene.Description, "原样");
    EXPECT_EQ(scene.Groups, (std::vector<meetingdomain::TermGroup> { { "", { "A" } }, { "英语", { "B", "C" } } }));
}

} // namespace
