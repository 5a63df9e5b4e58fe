#pragma once

#include <memory>

#include "internal/meetingai/Corrections.h"
#include "internal/ui/app/AccountSessionPort.h"
#include "internal/ui/meeting/MeetingAIHistory.h"
#include "internal/ui/shell/ShellTasks.h"

// The meeting AI as the shell holds it: the one history of recognised and
// translated sentences, and the corrections outbox with its pending file.
// Built and used on the UI thread; the outbox runs in its own task.
namespace ui {

class AppContext;
class StatusLine;

class MeetingAIJoin final : public AccountSessionPort {
public:
    // The outbox uploads through `client`; a queue left in the pending file
    // by an earlier run is resumed at the first login.
    // `status` (which outlives the join) hears that this run's corrections
    // cannot be kept while the pending file is kept unread.
    MeetingAIJoin(AppContext& context, std::shared_ptr<billing::Client> client, platform::DataProtector& protector,
        std::shared_ptr<MeetingAIHistory> history, StatusLine& status);
    MeetingAIJoin(const MeetingAIJoin&) = delete;
    MeetingAIJoin& operator=(const MeetingAIJoin&) = delete;

    // "meeting_ai_correction_outbox", stopped with the shell's tasks after
    // the quit saved the queue.
    void startOutbox(ShellTasks& tasks);
    // The quit: a non-empty queue goes to the pending file.
    void savePendingCorrections();
    // The session: uploads need the account's token, so they go from the
    // login to the logout.
    void onLogin() { m_outbox->Release(); }
    void onLogin(const SessionUser&) override { onLogin(); }
    void onLogout() override { m_outbox->Hold(); }

    const std::shared_ptr<MeetingAIHistory>& history() const { return m_history; }
    meetingai::CorrectionOutbox& outbox() { return *m_outbox; }
    meetingai::PendingCorrections& pending() { return *m_pending; }

private:
    std::shared_ptr<MeetingAIHistory> m_history;
    std::shared_ptr<meetingai::PendingCorrections> m_pending;
    std::shared_ptr<meetingai::CorrectionOutbox> m_outbox;
};

} // namespace ui
