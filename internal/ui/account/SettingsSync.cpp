/*
 * Keeps per-account settings in step with the service. At login a background task fetches the
 * stored values, and the merge then runs on the UI thread, deciding key by key whether the local
 * or the stored value wins. Merge and local edits share one upload path: a pending value, a clock
 * timer, a background task, and a result posted back to the UI thread. Dirty marks and the owner
 * id live in the preferences and so outlast a restart. The mutex guards the user id, the
 * unsupported flag and the timer, pending and generation maps; it is not held during service
 * calls.
 */
#include "internal/ui/account/SettingsSync.h"

#include <charconv>

#include "internal/billing/APIError.h"
#include "internal/core/Log.h"
#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/ui/runtime/StatusSources.h"

namespace ui {

namespace {

using Json = nlohmann::json;

// Null decodes to an empty list, so a stored null empties the setting instead of failing. One
// element of another type rejects the whole value: ["a", 1] gives an error, not ["a"]. Callers
// decode before they store, which leaves the local list intact on bad input.
core::Result<std::vector<std::string>> decodeWords(const Json& value)
{
    if (value.is_null())
        return std::vector<std::string> {};
    if (!value.is_array())
        return core::fail("settings value is not a list of strings");
    std::vector<std::string> out;
    for (const auto& v : value) {
        if (!v.is_string())
            return core::fail("settings value is not a list of strings");
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Accepts objects with "from" and "to" and ignores other names. A single wrong type rejects the
// whole list, as in decodeWords.
core::Result<std::vector<translate::ReplacementRule>> decodeRules(const Json& value)
{
    if (value.is_null())
        return std::vector<translate::ReplacementRule> {};
    if (!value.is_array())
        return core::fail("settings value is not a list of rules");
    std::vector<translate::ReplacementRule> out;
    for (const auto& v : value) {
        if (!v.is_object())
            return core::fail("settings value is not a list of rules");
        translate::ReplacementRule r;
        for (auto [name, field] : { std::pair { "from", &r.From }, std::pair { "to", &r.To } }) {
            auto it = v.find(name);
            // An absent or null side stays empty and the rule is still kept: {"from":"a"} becomes
            // a rule from "a" to "".
            if (it == v.end() || it->is_null())
                continue;
            if (!it->is_string())
                return core::fail("settings value is not a list of rules");
            *field = it->get<std::string>();
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Keeps no copy of the list: every call goes to the holder, so a change made elsewhere is seen at
// once. The setting itself writes no preference and asks for no redraw.
class HotwordsSetting final : public SyncedSetting {
public:
    explicit HotwordsSetting(HotwordHolder& h)
        : m_h(h)
    {
    }
    std::string key() const override { return "hotwords"; }
    Json local() const override { return Json(m_h.storedHotwords()); }
    bool isEmpty() const override { return m_h.storedHotwords().empty(); }
    // An equal list returns false before applyHotwords is reached, so a login that brings nothing
    // new does not re-apply the words or count as a restore.
    core::Result<bool> apply(const Json& value) override
    {
        auto list = decodeWords(value);
        if (!list)
            return core::fail(list.error());
        // Compared word by word: a word may hold a line break.
        if (*list == m_h.storedHotwords())
            return false;
        if (auto r = m_h.applyHotwords(std::move(*list)); !r)
            return core::fail(r.error());
        return true;
    }
    void clear() override
    {
        // clear() has no result to hand back, so a refusal by the holder can only be logged.
        if (auto r = m_h.applyHotwords({}); !r)
            core::logf("[settings-sync] clear hotwords failed: %v", r.error().message());
    }

private:
    // Not owned: the holder must outlive this setting.
    HotwordHolder& m_h;
};

// The list exists twice, in the preferences and in the ProtectionLists. Both apply and clear must
// write both places and then redraw, or the words in force would differ from the stored ones.
class SensitiveWordsSetting final : public SyncedSetting {
public:
    SensitiveWordsSetting(core::StringPreferenceStore& prefs, translate::ProtectionLists& lists,
        TranslationDisplayRefresh& displays)
        : m_prefs(prefs)
        , m_lists(lists)
        , m_displays(displays)
    {
    }
    std::string key() const override { return "sensitive_words"; }
    Json local() const override { return Json(*m_lists.sensitiveWords()); }
    bool isEmpty() const override { return m_lists.sensitiveWords()->empty(); }
    core::Result<bool> apply(const Json& value) override
    {
        auto list = decodeWords(value);
        if (!list)
            return core::fail(list.error());
        // Compared word by word: a word may hold a line break, so ["a\nb"]
        // is no list of the two words "a" and "b".
        const std::vector<std::string> before = *m_lists.sensitiveWords();
        // The list is saved and read back, so what goes into force is what the preferences return.
        // `changed` is judged on that result too: an entry altered on the way through counts as it
        // came back, not as the service sent it.
        translate::saveSensitiveWords(m_prefs, translate::sensitiveWordsPrefKey, *list);
        auto reloaded = translate::loadSensitiveWords(m_prefs, translate::sensitiveWordsPrefKey);
        const bool changed = reloaded != before;
        m_lists.setSensitiveWords(std::move(reloaded));
        // The redraw happens even for an equal list; only the return value depends on the
        // comparison.
        m_displays.refreshTranslationDisplays();
        return changed;
    }
    void clear() override
    {
        translate::saveSensitiveWords(m_prefs, translate::sensitiveWordsPrefKey, {});
        m_lists.setSensitiveWords({});
        m_displays.refreshTranslationDisplays();
    }

private:
    core::StringPreferenceStore& m_prefs;
    translate::ProtectionLists& m_lists;
    TranslationDisplayRefresh& m_displays;
};

// Follows the same save, reload, swap and redraw sequence as the sensitive words; what differs is
// the JSON form, an array of objects.
class ReplacementRulesSetting final : public SyncedSetting {
public:
    ReplacementRulesSetting(core::StringPreferenceStore& prefs, translate::ProtectionLists& lists,
        TranslationDisplayRefresh& displays)
        : m_prefs(prefs)
        , m_lists(lists)
        , m_displays(displays)
    {
    }
    std::string key() const override { return "replacement_rules"; }
    Json local() const override
    {
        // Starts as an explicit array because a default Json is null and would stay null when
        // there are no rules.
        Json out = Json::array();
        // Two pairs that each begin with a string make the library build an object,
        // {"from":"a","to":"b"}, which is the form decodeRules reads.
        for (const auto& r : *m_lists.replacementRules())
            out.push_back(Json { { "from", r.From }, { "to", r.To } });
        return out;
    }
    bool isEmpty() const override { return m_lists.replacementRules()->empty(); }
    core::Result<bool> apply(const Json& value) override
    {
        auto rules = decodeRules(value);
        if (!rules)
            return core::fail(rules.error());
        const auto before = *m_lists.replacementRules();
        translate::saveReplacementRules(m_prefs, translate::replacementRulesPrefKey, *rules);
        auto reloaded = translate::loadReplacementRules(m_prefs, translate::replacementRulesPrefKey);
        const bool changed = reloaded != before;
        m_lists.setReplacementRules(std::move(reloaded));
        m_displays.refreshTranslationDisplays();
        return changed;
    }
    void clear() override
    {
        translate::saveReplacementRules(m_prefs, translate::replacementRulesPrefKey, {});
        m_lists.setReplacementRules({});
        m_displays.refreshTranslationDisplays();
    }

private:
    core::StringPreferenceStore& m_prefs;
    translate::ProtectionLists& m_lists;
    TranslationDisplayRefresh& m_displays;
};

} // namespace

// The settings keep references to the arguments, which must therefore outlive the returned
// objects. The merge at login visits the items in this vector's order.
std::vector<std::unique_ptr<SyncedSetting>> standardSyncedSettings(HotwordHolder& hotwords,
    core::StringPreferenceStore& prefs, translate::ProtectionLists& lists, TranslationDisplayRefresh& displays)
{
    std::vector<std::unique_ptr<SyncedSetting>> out;
    out.push_back(std::make_unique<HotwordsSetting>(hotwords));
    out.push_back(std::make_unique<SensitiveWordsSetting>(prefs, lists, displays));
    out.push_back(std::make_unique<ReplacementRulesSetting>(prefs, lists, displays));
    return out;
}

// The status line may be null and is tested at each use; the parts checked here are used without a
// test.
SettingsSync::SettingsSync(Parts parts)
    : m_parts(std::move(parts))
{
    core::required(m_parts.client.get(), "settings sync: a client");
    core::required(m_parts.calls.get(), "settings sync: a call runner");
    core::required(m_parts.prefs, "settings sync: a preference store");
    core::required(m_parts.clock, "settings sync: a clock");
}

// Cancels what has not fired yet. Callbacks already on their way hold weak pointers and find
// nothing to lock.
SettingsSync::~SettingsSync()
{
    std::lock_guard lk(m_mu);
    for (auto& [k, t] : m_timers)
        t.cancel();
}

// The object has to be owned by a shared_ptr: otherwise weak_from_this() is empty and timers and
// tasks would silently do nothing.
std::shared_ptr<SettingsSync> newSettingsSync(SettingsSync::Parts parts)
{
    return std::make_shared<SettingsSync>(std::move(parts));
}

bool SettingsSync::unsupported() const
{
    std::lock_guard lk(m_mu);
    return m_unsupported;
}

std::int64_t SettingsSync::userID() const
{
    std::lock_guard lk(m_mu);
    return m_userID;
}

// The whole trimmed text must be a number: " 42 " gives 42, while "42x", a blank or an overflowing
// value gives 0, which reconcile takes as no owner. Trimming is needed because from_chars does not
// skip leading spaces.
std::int64_t SettingsSync::ownerID() const
{
    const auto text = m_parts.prefs->StringWithFallback(SettingsSyncOwnerPref, "");
    const auto t = core::trimSpace(text);
    std::int64_t id = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
    if (ec != std::errc() || p != t.data() + t.size())
        return 0;
    return id;
}

// A key that was never marked reads as clean.
bool SettingsSync::dirty(std::string_view key) const
{
    return m_parts.prefs->BoolWithFallback(std::string(SettingsSyncDirtyPrefix) + std::string(key), false);
}

void SettingsSync::setDirty(const std::string& key, bool on)
{
    m_parts.prefs->SetBool(std::string(SettingsSyncDirtyPrefix) + key, on);
}

void SettingsSync::setStatus(const std::string& text)
{
    if (m_parts.status)
        m_parts.status->setStatusText(text);
}

// A set, so repeated failures of one key count once. The dirty mark is not touched here.
void SettingsSync::uploadFailed(const std::string& key)
{
    m_failedUploads.insert(key);
    if (m_parts.status)
        m_parts.status->fail(statusSource::settingsSync(), "状态：设置已保存在本机，云端同步失败，下次登录时会自动上传");
}

// erase tells whether this key had failed at all, and the notice is lifted only when it was the
// last. If "hotwords" and "replacement_rules" both failed, a later success for "hotwords" alone
// leaves the notice up.
void SettingsSync::uploaded(const std::string& key)
{
    if (m_failedUploads.erase(key) && m_failedUploads.empty() && m_parts.status)
        m_parts.status->recover(statusSource::settingsSync());
}

// The user id is recorded before the early return, so userID() is right even without sync. It also
// travels with the fetch, which lets reconcile recognise an answer for an account that has since
// left.
void SettingsSync::onLogin(std::int64_t userID)
{
    bool unsupported = false;
    {
        std::lock_guard lk(m_mu);
        m_userID = userID;
        unsupported = m_unsupported;
    }
    if (unsupported || userID <= 0)
        return;
    std::weak_ptr<SettingsSync> weak = weak_from_this();
    m_parts.calls->background("settings_sync_fetch", [weak, userID] {
        auto self = weak.lock();
        if (!self)
            return;
        auto got = self->m_parts.client->GetUserSettings();
        if (!got) {
            // This answer turns sync off for the life of the object, as nothing sets the flag
            // back. Any other failure leaves values and marks alone until the next login.
            if (got.error().is(billing::errSettingsSyncUnsupported)) {
                std::lock_guard lk(self->m_mu);
                self->m_unsupported = true;
                core::logf("[settings-sync] server has no settings API, sync disabled");
            } else {
                core::logf("[settings-sync] fetch cloud settings failed: %v", got.error().message());
            }
            return;
        }
        self->m_parts.calls->toUI("settings_sync_login", [weak, userID, cloud = std::move(*got)] {
            if (auto s = weak.lock())
                s->reconcile(userID, cloud);
        });
    });
}

// exchange empties the set and tests its old content in one step, so recover is called only if a
// failure was recorded.
void SettingsSync::onLogout()
{
    // The failed uploads wait for the account's next login, as said.
    if (!std::exchange(m_failedUploads, {}).empty() && m_parts.status)
        m_parts.status->recover(statusSource::settingsSync());
    std::lock_guard lk(m_mu);
    m_userID = 0;
    // Nothing scheduled for the account that left may go up later, under
    // whoever logs in next; its dirty marks keep the change for its return.
    for (auto& [k, t] : m_timers)
        t.cancel();
    m_timers.clear();
    // Emptying this also stops an upload whose timer has already fired, since it finds no entry.
    // The generation counters are kept, so a late completion cannot match the number of an upload
    // scheduled after the next login.
    m_pending.clear();
}

// A dirty local value of the same owner beats the stored one. Otherwise a stored value wins, even
// over another account's dirty value. With nothing stored, the same owner's values go up and
// another account's are cleared: with owner 7 and login 9, local hot words are removed, whereas
// with owner 0 or 9 they are uploaded.
void SettingsSync::reconcile(std::int64_t userID, const billing::RawSettings& cloud)
{
    {
        std::lock_guard lk(m_mu);
        if (userID != m_userID)
            return;
    }
    const auto owner = ownerID();
    // Values with no recorded owner are adopted by the first account that logs in.
    const bool sameOwner = owner == 0 || owner == userID;
    bool changed = false;
    for (auto& item : m_parts.items) {
        const auto key = item->key();
        const bool isDirty = dirty(key);
        auto stored = cloud.find(key);
        if (isDirty && sameOwner) {
            scheduleUpload(key, item->local(), core::Duration::zero());
        } else if (stored != cloud.end()) {
            // Parsing without exceptions marks bad text as discarded. It is turned into the same
            // kind of failure as a refused value, so one bad entry skips its own key and the loop
            // goes on.
            auto value = Json::parse(stored->second, nullptr, false);
            core::Result<bool> applied = value.is_discarded() ? core::Result<bool>(core::fail("invalid JSON"))
                                                              : item->apply(value);
            if (applied) {
                setDirty(key, false);
                changed = changed || *applied;
            } else {
                core::logf("[settings-sync] apply cloud %s failed: %v", key, applied.error().message());
            }
        } else if (item->isEmpty()) {
            // Nothing here and nothing there.
        } else if (sameOwner) {
            scheduleUpload(key, item->local(), core::Duration::zero());
        } else {
            item->clear();
            setDirty(key, false);
        }
    }
    // Written after the loop, so a program that ends midway still finds the previous owner
    // recorded for values not yet settled.
    m_parts.prefs->SetString(SettingsSyncOwnerPref, std::to_string(userID));
    if (changed)
        setStatus("状态：已从云端恢复热词、敏感词、替换词设置");
}

// Unknown keys are ignored. A change made while logged out or without server support sets no mark,
// so at the next login a stored value can replace it.
void SettingsSync::markChanged(std::string_view keyView)
{
    const std::string key(keyView);
    SyncedSetting* item = nullptr;
    for (auto& i : m_parts.items)
        if (i->key() == key)
            item = i.get();
    if (!item)
        return;
    std::int64_t user = 0;
    {
        std::lock_guard lk(m_mu);
        if (m_userID <= 0 || m_unsupported)
            return;
        user = m_userID;
    }
    // Mark and owner are stored before the upload is scheduled. If the program ends within the
    // delay, the account's next login finds the mark and uploads.
    setDirty(key, true);
    m_parts.prefs->SetString(SettingsSyncOwnerPref, std::to_string(user));
    scheduleUpload(key, item->local(), m_parts.uploadDelay);
}

// Each call replaces the key's pending value and timer, so three edits in quick succession lead to
// one upload carrying the last. The value is a snapshot taken by the caller, which spares the
// background task from reading the settings.
void SettingsSync::scheduleUpload(const std::string& key, nlohmann::json value, core::Duration delay)
{
    std::lock_guard lk(m_mu);
    // Numbers the uploads per key. If edit 2 arrives while upload 1 is out, the completion of 1
    // sees 2 here and leaves the dirty mark.
    const auto generation = ++m_generation[key];
    m_pending[key] = Pending { std::move(value), m_userID };
    if (auto it = m_timers.find(key); it != m_timers.end())
        it->second.cancel();
    std::weak_ptr<SettingsSync> weak = weak_from_this();
    // The timer only hands over: a service call must not hold the clock's
    // one timer thread.
    m_timers[key] = m_parts.clock->after(delay, [weak, key, generation] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_parts.calls->background("settings_sync_upload", [weak, key, generation] {
            if (auto s = weak.lock())
                s->upload(key, generation);
        });
    });
}

// Sends the newest pending value, whatever generation started it; the number matters only on
// completion. A late task 1 may thus send value 2 early, and timer 2 sends it again before the
// mark is dropped. The value is copied under the lock so that the service call can run without it.
void SettingsSync::upload(const std::string& key, std::uint64_t generation)
{
    Pending pending;
    {
        std::lock_guard lk(m_mu);
        auto it = m_pending.find(key);
        if (it == m_pending.end())
            return;
        // Only for the account it was made under, while it is logged in;
        // its dirty mark keeps it for that account's next login otherwise.
        if (m_userID <= 0 || it->second.user != m_userID)
            return;
        pending = it->second;
    }
    auto put = m_parts.client->PutUserSetting(key, pending.value.dump());
    std::weak_ptr<SettingsSync> weak = weak_from_this();
    if (!put) {
        if (put.error().is(billing::errSettingsSyncUnsupported)) {
            std::lock_guard lk(m_mu);
            m_unsupported = true;
            return;
        }
        core::logf("[settings-sync] upload %s failed: %v", key, put.error().message());
        m_parts.calls->toUI("settings_sync_upload_failed", [weak, key] {
            if (auto s = weak.lock())
                s->uploadFailed(key);
        });
        return;
    }
    m_parts.calls->toUI("settings_sync_uploaded", [weak, key, generation] {
        auto s = weak.lock();
        if (!s)
            return;
        // Runs for an outdated generation too, because the service did accept an upload for this
        // key.
        s->uploaded(key);
        {
            std::lock_guard lk(s->m_mu);
            if (s->m_generation[key] != generation)
                return;
        }
        s->setDirty(key, false);
    });
}

} // namespace ui
