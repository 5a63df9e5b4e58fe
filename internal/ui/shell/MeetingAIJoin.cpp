#include "internal/ui/shell/MeetingAIJoin.h"

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/ui/app/AppContext.h"

namespace ui {

MeetingAIJoin::MeetingAIJoin(AppContext& context, std::shared_ptr<billing::Client> client, platform::DataProtector& protector,
    std::shared_ptr<MeetingAIHistory> history)
    : m_history(std::move(history))
    , m_pending(std::make_shared<meetingai::PendingCorrections>(meetingai::pendingCorrectionsPath(context.environment()),
          protector))
{
    m_outbox = meetingai::NewOutbox<meetingai::CorrectionUpload>(context.clock(),
        [client = std::move(client)](const std::vector<meetingai::CorrectionUpload>& batch) {
            return meetingai::uploadCorrectionBatch(*client, batch);
        },
        50);
    // No login yet: every upload would be refused.
    m_outbox->Hold();
    if (auto resumed = m_pending->loadPendingCorrections(); !resumed.empty()) {
        core::logf("[meeting-ai] resume %d pending corrections", resumed.size());
        m_outbox->Add(std::move(resumed));
    }
    m_outbox->OnResult = [pending = m_pending](const core::Error& err, const std::vector<meetingai::CorrectionUpload>& queue) {
        meetingai::persistPendingCorrections(*pending, err, queue);
    };
}

void MeetingAIJoin::startOutbox(ShellTasks& tasks)
{
    tasks.start("meeting_ai_correction_outbox", [outbox = m_outbox](std::stop_token st) { outbox->Run(st); });
}

void MeetingAIJoin::savePendingCorrections()
{
    // An empty queue leaves the file alone: it went when the queue emptied.
    if (auto queue = m_outbox->Snapshot(); !queue.empty())
        m_pending->savePendingCorrections(queue);
}

} // namespace ui
