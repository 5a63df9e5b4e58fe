#include "internal/ui/shell/MeetingAIJoin.h"

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/runtime/StatusLine.h"

namespace ui {

MeetingAIJoin::MeetingAIJoin(AppContext& context, std::shared_ptr<billing::Client> client, platform::DataProtector& protector,
    std::shared_ptr<MeetingAIHistory> history, StatusLine& status)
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
    // What the queue's file does is told on the status line: a file found
    // changed into one that does not read is set aside, and a save that
    // fails is said (once for each new reason: the outbox saves at every
    // failed upload).
    m_outbox->OnResult = [pending = m_pending, &queue = context.queue(), &status, last = std::make_shared<std::string>()](
                             const core::Error& err, const std::vector<meetingai::CorrectionUpload>& list) {
        std::optional<core::UnreadFile> aside;
        auto saved = meetingai::persistPendingCorrections(*pending, err, list, &aside);
        std::string text;
        if (aside)
            text = "状态：纠错记录文件 " + setAsideWords(*aside);
        else if (!saved && !saved.error().is(core::ErrStillUnread))
            text = "状态：纠错记录没有保存 - " + fileFailureWords(saved.error());
        if (text.empty() || (!aside && text == *last))
            return;
        *last = text;
        queue.enqueueUI("pending_corrections_file", [&status, text] { status.holdStatusText(text); });
    };
    // While the pending file is kept unread, this run's corrections can be
    // kept nowhere: the operator hears so at the first one queued, not at
    // the quit that loses them.
    m_outbox->OnAdded = [pending = m_pending, &queue = context.queue(), &status, told = std::make_shared<bool>(false)](
                            std::size_t) {
        if (!pending->keptUnread())
            return;
        queue.enqueueUI("pending_corrections_kept_unread", [pending, &status, told] {
            if (*told || !pending->keptUnread())
                return;
            *told = true;
            const auto u = pending->unread();
            status.holdStatusText("状态：纠错记录文件 " + pending->path().string() + " 现在读不了（"
                + (u ? unreadWords(*u).why : std::string()) + "），这次的纠错只在运行中发送，退出时没发出去的不会保留");
        });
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
