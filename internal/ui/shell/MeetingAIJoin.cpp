#include "internal/ui/shell/MeetingAIJoin.h"

#include <atomic>

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/StatusSources.h"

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
    // The queue that waits to be sent lives in the pending file: a save that
    // fails (a full disk, a file kept unread) holds on the status line, so
    // the operator hears that the corrections are kept only while the
    // program runs, until a save or the file's removal succeeds. A file
    // found changed into one that does not read is set aside on the way, and
    // said apart from the save's failure.
    auto tell = [pending = m_pending, &queue = context.queue(), &status](
                    const core::Result<bool>& saved, std::optional<core::UnreadFile> aside) {
        if (!aside && saved && !*saved)
            return;
        queue.enqueueUI("pending_corrections_saved", [pending, &status, saved, aside] {
            if (aside)
                status.holdStatusText("状态：纠错记录文件 " + setAsideWords(*aside));
            if (saved) {
                if (*saved)
                    status.recover(statusSource::pendingCorrections());
                return;
            }
            if (pending->keptUnread()) {
                const auto u = pending->unread();
                status.fail(statusSource::pendingCorrections(),
                    "状态：纠错记录文件 " + pending->path().string() + " 现在读不了（"
                        + (u ? unreadWords(*u).why : std::string())
                        + "），这次的纠错只在运行中发送，退出时没发出去的不会保留");
                return;
            }
            status.fail(statusSource::pendingCorrections(),
                "状态：纠错记录没有保存到 " + pending->path().string() + "（" + fileFailureWords(saved.error())
                    + "），还没发出去的纠错只在运行中发送，退出时不会保留；请检查磁盘空间和这个文件");
        });
    };
    m_outbox->OnResult = [pending = m_pending, tell](const core::Error& err,
                             const std::vector<meetingai::CorrectionUpload>& queue) {
        std::optional<core::UnreadFile> aside;
        auto saved = meetingai::persistPendingCorrections(*pending, err, queue, &aside);
        tell(saved, std::move(aside));
    };
    // While the pending file is kept unread, this run's corrections can be
    // kept nowhere: the operator hears so at the first one queued, not at
    // the quit that loses them.
    m_outbox->OnAdded = [pending = m_pending, tell, told = std::make_shared<std::atomic<bool>>(false)](std::size_t) {
        if (!pending->keptUnread() || told->exchange(true))
            return;
        tell(std::unexpected(core::ErrStillUnread), std::nullopt);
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
