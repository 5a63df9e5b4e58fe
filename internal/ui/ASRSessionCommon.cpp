/*
 * Helpers for recognition sessions that queue work for the UI and format the local time. post
 * queues a plain task and postCommit one with keep set; both commit helpers build on the latter.
 */
#include "internal/ui/ASRSessionCommon.h"

#include <ctime>

namespace ui {

void asrSessionEnv::post(std::string_view name, std::function<void()> fn) const
{
    queue->enqueueUI(name, std::move(fn));
}

void asrSessionEnv::postCommit(std::string_view name, std::function<void()> fn) const
{
    queue->enqueueUI(name, std::move(fn), UITaskOptions { .keep = true });
}

void asrSessionEnv::postCommitLeavingLive(std::string_view name, std::string language, std::string committed,
    std::string rest) const
{
    // Noted before the task is queued, so the commit counts as issued while it still waits.
    text->noteASRCommitIssued();
    // The task owns its strings: `name` is a view and may be gone when it runs.
    postCommit(name, [t = text, source = std::string(name), language = std::move(language),
                         committed = std::move(committed), rest = std::move(rest)] {
        t->applyCommitLeavingLive(source, language, committed, rest);
    });
}

void asrSessionEnv::postFinal(std::string_view name, std::string source, std::string language, std::string text_) const
{
    text->noteASRCommitIssued();
    postCommit(name, [t = text, source = std::move(source), language = std::move(language), body = std::move(text_)] {
        t->applyASRResult(source, language, body, true);
        t->noteASRCommitApplied();
    });
}

std::string asrSessionEnv::clockText() const
{
    if (labels.clockText)
        return labels.clockText();
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // A time such as 09:05:07 needs 8 characters and the ending null, so 16 bytes are enough.
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

} // namespace ui
