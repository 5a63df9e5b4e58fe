#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/ui/account/SettingsSync.h"
#include "tests/ui/LogCapture.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/account/AccountKit.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class Hotwords final : public ui::HotwordHolder {
public:
    std::vector<std::string> storedHotwords() const override { return list; }
    core::Result<> applyHotwords(std::vector<std::string> l) override
    {
        ++applied;
        list = std::move(l);
        return {};
    }
    std::vector<std::string> list;
    int applied = 0;
};

class Displays final : public ui::TranslationDisplayRefresh {
public:
    void refreshTranslationDisplays() override { ++refreshed; }
    int refreshed = 0;
};

constexpr const char* Restored = "状态：已从云端恢复热词、敏感词、替换词设置";

struct SettingsSyncTest : ::testing::Test, AccountKit {
    MapPrefs prefs;
    translate::ProtectionLists lists;
    Hotwords hotwords;
    Displays displays;
    RecordedStatus status;
    std::shared_ptr<ui::SettingsSync> sync = make();

    std::shared_ptr<ui::SettingsSync> make()
    {
        ui::SettingsSync::Parts p;
        p.client = service->sharedClient();
        p.calls = service;
        p.prefs = &prefs;
        p.status = &status;
        p.clock = &clock;
        p.items = ui::standardSyncedSettings(hotwords, prefs, lists, displays);
        return ui::newSettingsSync(std::move(p));
    }
    void login(std::int64_t user)
    {
        logIn(user);
        sync->onLogin(user);
        settle();
    }
    void setWords(std::vector<std::string> w)
    {
        translate::saveSensitiveWords(prefs, translate::sensitiveWordsPrefKey, w);
        lists.setSensitiveWords(std::move(w));
    }
    Json stored(std::int64_t user, const std::string& key) const
    {
        auto s = fake.settings(user);
        return s.contains(key) ? s[key] : Json();
    }
};

TEST_F(SettingsSyncTest, FirstLoginUploadsLocalValuesAndTakesOwnership)
{
    hotwords.list = { "沐澜声", "同传" };
    login(alice);
    EXPECT_EQ(stored(alice, "hotwords"), Json({ "沐澜声", "同传" }));
    // Empty lists stay local: nothing to tell the service.
    EXPECT_EQ(callsTo("PUT", "/api/v1/settings/sensitive_words"), 0u);
    EXPECT_EQ(sync->ownerID(), alice);
    EXPECT_FALSE(sync->dirty("hotwords"));
    EXPECT_TRUE(status.texts.empty());
}

TEST_F(SettingsSyncTest, ChangesWithinTheDelayGoUpOnceWithTheNewestValue)
{
    login(alice);
    setWords({ "a" });
    sync->markChanged("sensitive_words");
    EXPECT_TRUE(sync->dirty("sensitive_words"));
    advance(1s);
    setWords({ "a", "b" });
    sync->markChanged("sensitive_words");
    advance(1999ms);
    EXPECT_EQ(callsTo("PUT", "/api/v1/settings/sensitive_words"), 0u);
    advance(1ms);
    EXPECT_EQ(callsTo("PUT", "/api/v1/settings/sensitive_words"), 1u);
    EXPECT_EQ(stored(alice, "sensitive_words"), Json({ "a", "b" }));
    EXPECT_FALSE(sync->dirty("sensitive_words"));
    // An unknown key and a change while logged out are neither marked nor sent.
    sync->markChanged("colours");
    sync->onLogout();
    setWords({ "c" });
    sync->markChanged("sensitive_words");
    advance(5s);
    EXPECT_FALSE(sync->dirty("sensitive_words"));
    EXPECT_EQ(callsTo("PUT", "/api/v1/settings/sensitive_words"), 1u);
}

TEST_F(SettingsSyncTest, ReconcileRulesInOrder)
{
    // Rule 2: the service's value replaces the local one, marks cleared,
    // the operator told once.
    hotwords.list = { "old" };
    prefs.SetString(ui::SettingsSyncOwnerPref, std::to_string(alice));
    fake.setSetting(alice, "hotwords", Json({ "new" }));
    fake.setSetting(alice, "replacement_rules", Json::array({ Json { { "from", "AI" }, { "to", "人工智能" } } }));
    fake.setSetting(alice, "sensitive_words", nullptr); // null decodes as an empty list
    login(alice);
    EXPECT_EQ(hotwords.list, std::vector<std::string> { "new" });
    ASSERT_EQ(lists.replacementRules()->size(), 1u);
    EXPECT_EQ(lists.replacementRules()->at(0).To, "人工智能");
    EXPECT_EQ(translate::loadReplacementRules(prefs, translate::replacementRulesPrefKey).size(), 1u);
    EXPECT_GE(displays.refreshed, 1);
    EXPECT_EQ(status.texts, std::vector<std::string> { Restored });

    // An equal stored list changes nothing and says nothing.
    status.texts.clear();
    const int before = hotwords.applied;
    sync->onLogout();
    login(alice);
    EXPECT_EQ(hotwords.applied, before);
    EXPECT_TRUE(status.texts.empty());

    // Rule 1: a dirty value of the same owner goes up even over an older
    // stored one (the same account after a failed upload).
    sync->onLogout();
    prefs.SetBool(std::string(ui::SettingsSyncDirtyPrefix) + "hotwords", true);
    hotwords.list = { "offline edit" };
    login(alice);
    EXPECT_EQ(stored(alice, "hotwords"), Json({ "offline edit" }));
    EXPECT_FALSE(sync->dirty("hotwords"));

    // An empty stored rule list empties the local rules and says so.
    sync->onLogout();
    status.texts.clear();
    fake.setSetting(alice, "replacement_rules", Json::array());
    login(alice);
    EXPECT_TRUE(lists.replacementRules()->empty());
    EXPECT_EQ(status.texts, std::vector<std::string> { Restored });
}

TEST_F(SettingsSyncTest, AnotherAccountsValuesAreClearedNeverUploaded)
{
    // A changes the words while the service refuses, and logs out.
    login(alice);
    fake.setFault(fakes::WebPort::Primary, "/api/v1/settings/sensitive_words", { .status = 503, .code = "down" });
    fake.setFault(fakes::WebPort::Backup, "/api/v1/settings/sensitive_words", { .status = 503, .code = "down" });
    setWords({ "secret of A" });
    sync->markChanged("sensitive_words");
    {
        LogCapture log;
        advance(2s);
        EXPECT_EQ(log.grep("[settings-sync] upload sensitive_words failed:").size(), 1u);
    }
    // Held: the upload failed long after the edit, and while recognition
    // runs its progress must not hide it.
    EXPECT_EQ(status.texts.back(), "状态：设置已保存在本机，云端同步失败，下次登录时会自动上传");
    ASSERT_FALSE(status.held.empty());
    EXPECT_EQ(status.held.back(), "状态：设置已保存在本机，云端同步失败，下次登录时会自动上传");
    EXPECT_TRUE(sync->dirty("sensitive_words"));
    fake.clearFaults();
    sync->onLogout();

    // B has no stored words: rule 5 clears A's list and its mark.
    const auto seen = fake.calls(fakes::WebPort::Primary).size();
    login(bob);
    EXPECT_TRUE(lists.sensitiveWords()->empty());
    EXPECT_FALSE(sync->dirty("sensitive_words"));
    EXPECT_EQ(sync->ownerID(), bob);
    EXPECT_TRUE(stored(bob, "sensitive_words").is_null());
    const auto calls = fake.calls(fakes::WebPort::Primary);
    for (auto i = seen; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].body.find("secret of A"), std::string::npos) << calls[i].method << " " << calls[i].path;
    EXPECT_TRUE(fake.calls(fakes::WebPort::Backup).empty());
}

TEST_F(SettingsSyncTest, APendingUploadNeverGoesUpUnderTheNextAccount)
{
    login(alice);
    setWords({ "A's words" });
    sync->markChanged("sensitive_words");
    advance(1s);
    sync->onLogout();
    // B logs in before A's timer would have fired.
    fake.setSetting(bob, "sensitive_words", Json({ "B's words" }));
    login(bob);
    advance(5s);
    EXPECT_EQ(callsTo("PUT", "/api/v1/settings/sensitive_words"), 0u);
    EXPECT_EQ(stored(bob, "sensitive_words"), Json({ "B's words" }));
    EXPECT_EQ(*lists.sensitiveWords(), std::vector<std::string> { "B's words" });
    EXPECT_FALSE(sync->dirty("sensitive_words"));
}

TEST_F(SettingsSyncTest, AnOlderUploadKeepsTheMarkOfANewerOne)
{
    login(alice);
    setWords({ "one" });
    sync->markChanged("sensitive_words");
    // Generation 1 goes up; its answer waits in the UI queue while
    // generation 2 is scheduled.
    clock.advance(2s);
    clock.runUntilIdle();
    ASSERT_EQ(callsTo("PUT", "/api/v1/settings/sensitive_words"), 1u);
    setWords({ "one", "two" });
    sync->markChanged("sensitive_words");
    settle();
    EXPECT_TRUE(sync->dirty("sensitive_words"));
    advance(2s);
    EXPECT_FALSE(sync->dirty("sensitive_words"));
    EXPECT_EQ(stored(alice, "sensitive_words"), Json({ "one", "two" }));
}

TEST_F(SettingsSyncTest, AServiceWithoutSettingsTurnsSyncOffForTheRun)
{
    fake.setFault(fakes::WebPort::Primary, "/api/v1/settings", { .status = 404, .emptyBody = true });
    {
        LogCapture log;
        hotwords.list = { "x" };
        login(alice);
        EXPECT_EQ(log.grep("[settings-sync] server has no settings API, sync disabled").size(), 1u);
    }
    EXPECT_TRUE(sync->unsupported());
    EXPECT_TRUE(status.texts.empty());
    setWords({ "y" });
    sync->markChanged("sensitive_words");
    EXPECT_FALSE(sync->dirty("sensitive_words"));
    sync->onLogout();
    login(alice);
    EXPECT_EQ(callsTo("GET", "/api/v1/settings"), 1u);
}

TEST_F(SettingsSyncTest, AStoredValueThatDoesNotDecodeKeepsTheLocalOne)
{
    setWords({ "local" });
    prefs.SetString(ui::SettingsSyncOwnerPref, std::to_string(alice));
    prefs.SetBool(std::string(ui::SettingsSyncDirtyPrefix) + "sensitive_words", false);
    fake.setSetting(alice, "sensitive_words", Json { { "not", "a list" } });
    fake.setSetting(alice, "hotwords", Json({ "h" }));
    LogCapture log;
    login(alice);
    EXPECT_EQ(log.grep("[settings-sync] apply cloud sensitive_words failed:").size(), 1u);
    EXPECT_EQ(*lists.sensitiveWords(), std::vector<std::string> { "local" });
    EXPECT_EQ(hotwords.list, std::vector<std::string> { "h" });
}

} // namespace

namespace {

// A word may hold a line break: the service's ["a\nb"] is another list than
// the local ["a", "b"], so it replaces it and the operator hears so, for the
// hot words and the sensitive words alike.
TEST_F(SettingsSyncTest, AWordWithALineBreakIsNotTheTwoWordsItJoins)
{
    hotwords.list = { "a", "b" };
    setWords({ "a", "b" });
    prefs.SetString(ui::SettingsSyncOwnerPref, std::to_string(alice));
    fake.setSetting(alice, "hotwords", Json({ "a\nb" }));
    fake.setSetting(alice, "sensitive_words", Json({ "a\nb" }));
    login(alice);
    EXPECT_EQ(hotwords.list, std::vector<std::string> { "a\nb" });
    EXPECT_EQ(*lists.sensitiveWords(), std::vector<std::string> { "a\nb" });
    EXPECT_EQ(status.texts, std::vector<std::string> { Restored });
}

} // namespace
