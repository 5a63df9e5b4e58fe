#include "internal/ui/recognition/ASRSessionCommon.h"

namespace ui {

ASRBystanderJudgeFn makeBystanderJudge(std::shared_ptr<BystanderFilter> filter, SpeechScriptSeam* script,
    core::Clock& clock, std::shared_ptr<BystanderModeCell> mode, std::function<std::string()> selectedDevice,
    std::function<bool()> testAudioEnabled)
{
    return [filter = std::move(filter), script, &clock, mode = std::move(mode), selectedDevice = std::move(selectedDevice),
               testAudioEnabled = std::move(testAudioEnabled)](std::string_view text, std::string_view language, bool final) {
        const auto margin = currentBystanderMargin(mode ? mode->get() : std::string(bystanderModeStandard),
            selectedDevice ? selectedDevice() : std::string(), testAudioEnabled && testAudioEnabled());
        return judgeBystander(*filter, script, clock.now(), margin.marginDB, text, language, final);
    };
}

void ASRSessionEnv::post(std::string_view name, std::function<void()> fn) const
{
    queue->enqueueUI(name, std::move(fn));
}

void ASRSessionEnv::postCommit(std::string_view name, std::function<void()> fn) const
{
    queue->enqueueUI(name, std::move(fn), UITaskOptions { .keep = true });
}

void ASRSessionEnv::postCommitLeavingLive(std::string_view name, std::string language, std::string committed,
    std::string rest) const
{
    text->noteASRCommitIssued();
    postCommit(name, [t = text, source = std::string(name), language = std::move(language),
                         committed = std::move(committed), rest = std::move(rest)] {
        t->applyCommitLeavingLive(source, language, committed, rest);
    });
}

void ASRSessionEnv::postFinal(std::string_view name, std::string source, std::string language, std::string text_) const
{
    text->noteASRCommitIssued();
    postCommit(name, [t = text, source = std::move(source), language = std::move(language), body = std::move(text_)] {
        t->applyASRResult(source, language, body, true);
        t->noteASRCommitApplied();
    });
}

std::string ASRSessionEnv::clockText() const
{
    return labels.clockText ? labels.clockText() : localClockText();
}

} // namespace ui
