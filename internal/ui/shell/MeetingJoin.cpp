/*
 * Builds the meeting's scene sync and its selection, and connects them to the account, the live
 * translation and the recognition engines. The sync comes first because the selection shares it;
 * the sync reports changes back through a hook that finds the selection once it exists. A login
 * hands the sync the user, the current selection key and two ways back into the selection, and a
 * logout goes to the sync alone.
 */
#include "internal/ui/shell/MeetingJoin.h"

#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/recognition/ASREngineSetup.h"

namespace ui {

namespace {

// Runs the sync's background work and UI callbacks through the account service under the names
// given. It holds only a reference, so the account must outlive the sync that shares this object.
class AccountMeetingCalls final : public MeetingCalls {
public:
    explicit AccountMeetingCalls(AccountService& account)
        : m_account(account)
    {
    }
    void background(std::string_view name, std::function<void()> work) override { m_account.background(name, std::move(work)); }
    void toUI(std::string_view name, std::function<void()> fn) override { m_account.toUI(name, std::move(fn)); }

private:
    AccountService& m_account;
};

// Lets the selection feed terms to an engine without knowing its class: Engine needs only these
// two update methods. The adapter shares ownership, so the engine lives at least as long as it
// does.
template<class Engine>
class EngineTerms final : public RecognitionTermsTarget {
public:
    explicit EngineTerms(std::shared_ptr<Engine> engine)
        : m_engine(std::move(engine))
    {
    }
    void UpdateHotwords(const std::vector<std::string>& hotwords) override { m_engine->UpdateHotwords(hotwords); }
    void UpdateSceneContext(std::string_view scene) override { m_engine->UpdateSceneContext(scene); }

private:
    std::shared_ptr<Engine> m_engine;
};

} // namespace

MeetingJoin::MeetingJoin(AppContext& context, core::StringPreferenceStore& prefs, AccountService& account, LiveJoint& joint,
    const ASREngineSetup& engines, std::shared_ptr<MeetingSnapshots> snapshots, DiagLoggerPtr diag,
    std::function<std::vector<std::string>()> userHotwords,
    std::function<std::vector<std::string>(const std::string& language)> scriptTerms)
{
    (void)context;
    MeetingSceneSync::Parts p;
    p.client = account.sharedClient();
    p.calls = std::make_shared<AccountMeetingCalls>(account);
    p.prefs = &prefs;
    // The hook is installed once the stored selection was applied.
    p.onChanged = [this] {
        // m_selection is null until the constructor's last statement; a change reported before
        // then is passed over instead of reaching a null pointer.
        if (m_selection)
            m_selection->notifyMeetingScenesChanged();
    };
    m_sync = std::make_shared<MeetingSceneSync>(std::move(p));

    MeetingSelectionParts s;
    s.prefs = &prefs;
    s.sync = m_sync;
    s.snapshots = std::move(snapshots);
    s.translator = &joint.translation().provider;
    s.speaker = &joint.translation().languages;
    // An engine that was not set up gets no adapter. With both present the list holds two targets,
    // with neither it is empty.
    if (engines.qwen)
        s.engines.push_back(std::make_shared<EngineTerms<asr::QwenRealtimeEngine>>(engines.qwen));
    if (engines.dashScope)
        s.engines.push_back(std::make_shared<EngineTerms<asr::DashScopeInferenceEngine>>(engines.dashScope));
    // Read once, so the selection keeps whatever pointer reconnects holds at construction,
    // possibly null.
    s.reconnects = joint.recognition().reconnects.get();
    s.userHotwords = std::move(userHotwords);
    s.scriptTerms = std::move(scriptTerms);
    s.diag = std::move(diag);
    m_selection = std::make_unique<MeetingSelection>(std::move(s));
}

void MeetingJoin::onLogin(const SessionUser& user)
{
    // The local custom scene is passed as a function, so it is read when the sync asks for it, not
    // at the login itself. The last callback lets the sync name the key to select. Both capture
    // this join.
    m_sync->onLogin(user.userID, m_selection->selectionKey(), [this] { return m_selection->getLocalCustomScene(); },
        [this](const std::string& key) { m_selection->selectMigratedScene(key); });
}

void MeetingJoin::onLogout() { m_sync->onLogout(); }

} // namespace ui
