#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/ui/app/AccountSessionPort.h"
#include "internal/ui/meeting/MeetingSceneSync.h"
#include "internal/ui/meeting/MeetingSelection.h"

// The meeting's subject as the shell holds it: scene sync on the account's
// client and calls, and the selection applied to the engines, the
// translator and the published snapshots both roads read. UI thread.
namespace ui {

class AccountService;
class AppContext;
class LiveJoint;
struct ASREngineSetup;

class MeetingJoin final : public AccountSessionPort {
public:
    MeetingJoin(AppContext& context, core::StringPreferenceStore& prefs, AccountService& account, LiveJoint& joint,
        const ASREngineSetup& engines, std::shared_ptr<MeetingSnapshots> snapshots, DiagLoggerPtr diag,
        std::function<std::vector<std::string>()> userHotwords,
        std::function<std::vector<std::string>(const std::string& language)> scriptTerms = {});
    MeetingJoin(const MeetingJoin&) = delete;
    MeetingJoin& operator=(const MeetingJoin&) = delete;

    MeetingSceneSync& sync() { return *m_sync; }
    MeetingSelection& selection() { return *m_selection; }

    // The session: the user's scenes, then none.
    void onLogin(const SessionUser& user) override;
    void onLogout() override;

private:
    std::shared_ptr<MeetingSceneSync> m_sync;
    std::unique_ptr<MeetingSelection> m_selection;
};

} // namespace ui
