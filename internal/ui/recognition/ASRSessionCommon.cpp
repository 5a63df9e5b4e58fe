/*
 * Gives the session tasks their bystander judge and their ways of posting to the UI thread. The
 * posting helpers test the session's context when the task runs, not when it is queued, so
 * stopping a session also silences what it had already posted. Commits are announced to the text
 * on the calling thread before they are queued.
 */
#include "internal/ui/recognition/ASRSessionCommon.h"

namespace ui {

ASRBystanderJudgeFn makeBystanderJudge(std::shared_ptr<BystanderFilter> filter, SpeechScriptPort* script,
    core::Clock& clock, std::shared_ptr<BystanderModeCell> mode, ASRCapturePort* capture,
    std::function<bool()> testAudioEnabled)
{
    // Script, clock and capture are held without ownership, so they must outlive the returned
    // function; the filter and the mode cell are shared.
    return [filter = std::move(filter), script, &clock, mode = std::move(mode), capture,
               testAudioEnabled = std::move(testAudioEnabled)](std::string_view text, std::string_view language, bool final) {
        // Worked out afresh on every call, so a changed mode or input device counts from the next
        // result. Without a mode cell the standard mode applies.
        const auto margin = currentBystanderMargin(mode ? mode->get() : std::string(bystanderModeStandard),
            capture ? capture->selectedInputDevice() : std::string(), testAudioEnabled && testAudioEnabled());
        return judgeBystander(*filter, script, clock.now(), margin.marginDB, text, language, final);
    };
}

void ASRSessionParts::post(std::string_view name, std::function<void()> fn) const
{
    queue->enqueueUI(name, [session = ctx, fn = std::move(fn)] {
        if (!session.done())
            fn();
    });
}

void ASRSessionParts::postCommit(std::string_view name, std::function<void()> fn) const
{
    queue->enqueueUI(
        name,
        [session = ctx, fn = std::move(fn)] {
            if (!session.done())
                fn();
        },
        UITaskOptions { .keep = true });
}

void ASRSessionParts::queueLive(std::string_view name, std::string_view language, std::string_view text_) const
{
    // Passes the context along, since the text does its own queueing here instead of going through
    // post().
    text->queueLiveASRUpdate(name, language, text_, ctx);
}

void ASRSessionParts::postCommitLeavingLive(std::string_view name, std::string language, std::string committed,
    std::string rest) const
{
    text->noteASRCommitIssued();
    postCommit(name, [t = text, source = std::string(name), language = std::move(language),
                         committed = std::move(committed), rest = std::move(rest)] {
        t->applyCommitLeavingLive(source, language, committed, rest);
    });
}

void ASRSessionParts::postFinal(std::string_view name, std::string source, std::string language, std::string text_) const
{
    text->noteASRCommitIssued();
    // Applying the result and noting it as applied share one task, so no other UI task can run
    // between them.
    postCommit(name, [t = text, source = std::move(source), language = std::move(language), body = std::move(text_)] {
        t->applyASRResult(source, language, body, true);
        t->noteASRCommitApplied();
    });
}

std::string ASRSessionParts::clockText() const
{
    return status ? status->clockText() : localClockText();
}

} // namespace ui
