/*
 * Wires recognition to translation through small adapters and forwards outside calls to the road
 * that owns the answer. Recognised text comes in through TextForJoint and goes to the source box,
 * followed by a refresh of the speaker display; a committed sentence goes straight to
 * translation's dispatcher. An edit in the box runs the other way: it replaces the recognised
 * text, then asks for a translation. Translation is built before recognition because recognition
 * is given pointers into it.
 */
#include "internal/ui/live/LiveJoint.h"

#include "internal/audio/TestAudio.h"
#include "internal/core/SetOnce.h"
#include "internal/core/Strings.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/ui/subtitles/AudienceDisplay.h"

namespace ui {

// Translation as recognition's start and stop reach it.
class LiveJoint::TranslationForRecognition final : public ASRTranslationPort {
public:
    explicit TranslationForRecognition(TranslationRoad& road)
        : m_road(road)
    {
    }
    void translateAfterRecognitionStop() override { m_road.dispatch.translateAfterRecognitionStop(); }
    std::string translatorName() const override { return m_road.provider.translatorName(); }
    std::string translatorProvider() const override { return m_road.provider.providerID(); }

private:
    TranslationRoad& m_road;
};

// Recognition's way back: text and display updates go to the joint, while the translation state
// and the target lookup go straight to the translation road.
class LiveJoint::TextForJoint final : public RecognizedTextJointPort {
public:
    TextForJoint(LiveJoint& joint, TranslationRoad& road)
        : m_joint(joint)
        , m_road(road)
    {
    }
    void setSourceEntryText(const std::string& text, bool live) override { m_joint.showSourceText(text, live); }
    void updateSourceDisplay() override { m_joint.refreshSpeakerDisplay(); }
    void setTranslationState(TranslationState state) override { m_road.scheduler.SetState(state); }
    std::vector<std::string> targetsForSource(std::string_view speaker) const override
    {
        return m_road.languages.targetsForSource(speaker);
    }

private:
    LiveJoint& m_joint;
    TranslationRoad& m_road;
};

// A cue store given in the parts is shared as it is, and maxCues then has no effect here.
LiveJoint::LiveJoint(AppContext& app, LiveJointParts parts)
    : m_app(app)
    , m_box(parts.sourceBox)
    , m_cues(parts.cues ? parts.cues : NewProjCueStore(parts.maxCues, app.clock(), &app.queue().uiThread()))
{
    ST_ASSERT_UI_THREAD(app.queue());

    TranslationRoadSeams seams = std::move(parts.translation);
    seams.ui = &app.queue();
    seams.tasks = &app.tasks();
    seams.cueStore = m_cues.get();
    // The joint's source text getters dereference m_recognition, which is still null here, so
    // translation may call them only after the constructor has set it.
    seams.sourceText = this;
    seams.diag = parts.diag ? parts.diag : app.diag();
    seams.profiles = &app.displayProfiles();
    seams.resetUtterances = [this] { resetUtterances(); };
    // The seams are passed without a move because their diag, labels and displays are read again
    // for recognition below.
    m_translation = std::make_unique<TranslationRoad>(app.clock(), seams, std::move(parts.translatorConfig),
        std::move(parts.translators));

    TranslationRoad* road = m_translation.get();

    ASRRoadParts r = std::move(parts.recognition);
    r.clock = &app.clock();
    r.queue = &app.queue();
    r.store = m_cues;
    r.diag = seams.diag;
    r.commits = this;
    // A hook from the caller wins. Otherwise the environment is read once, here, and the hook
    // keeps returning that answer.
    if (!r.testAudioEnabled)
        r.testAudioEnabled = [on = audio::TestAudioEnabled(app.environment())] { return on; };
    // One provider each for what both roads read: translation's labels are
    // the status line, its display side the mode, its languages the speaker's.
    r.facts = LiveFacts { seams.labels, seams.displays, &road->languages, &app.displayProfiles() };
    // The joint alone joins recognition to translation and to the box and
    // the speaker display: each hook below has no other owner.
    m_textPort = std::make_unique<TextForJoint>(*this, *road);
    core::setOnce(r.textParts.joint, m_textPort.get(), "the joint port of the recognised text");
    m_translationPort = std::make_unique<TranslationForRecognition>(*road);
    core::setOnce(r.controlPorts.translation, m_translationPort.get(), "the translation port of recognition");
    // Created last, because its parts point at the translation road, both ports and the joint
    // itself.
    m_recognition = ASRRoad::create(std::move(r));
}

LiveJoint::~LiveJoint()
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    // Recognition first: a commit must never find translation gone.
    m_recognition.reset();
    // Both ports are still alive at this point, since members are released only after this body
    // ends.
    m_translation.reset();
}

void LiveJoint::resetUtterances()
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    resetUtteranceState(m_translation->dispatch, m_cues.get(), m_translation->seams.displays);
}

void LiveJoint::onSentenceCommitted(const SentenceCommit& commit)
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    if (m_translation)
        m_translation->dispatch.onCommit(commit.utteranceID, commit.runes, commit.sentenceEnd, commit.committedText);
}

void LiveJoint::showSourceText(const std::string& text, bool live)
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    // Empty text leaves both the box and the speaker display as they were.
    if (text.empty())
        return;
    std::string shown = text;
    if (live) {
        // Live text " hello " is shown as "hello ···". Text of blanks alone becomes empty and gets
        // no mark, and the box is then written with the empty text.
        shown = std::string(core::trimSpace(text));
        if (!shown.empty())
            shown += " \u00b7\u00b7\u00b7";
    }
    if (m_box) {
        // If the box reports a change during this write, onSourceEntryChanged sees the flag and
        // returns. Without it, the shown text, mark included, would come back as an operator's
        // edit.
        m_writingBox = true;
        m_box->showQuietly(shown);
        m_writingBox = false;
    }
    // No text is passed along, so the live mark added above goes to the box only.
    refreshSpeakerDisplay();
}

void LiveJoint::refreshSpeakerDisplay()
{
    if (auto* d = m_translation->seams.displays)
        d->updateSourceDisplay();
}

void LiveJoint::clearRecognizedText()
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    m_recognition->text->clearSourceText();
    if (auto* script = m_translation->seams.script)
        script->resetPreparedTranslation(true);
    // Refreshed after the clearing, so the display does not update from the old text.
    refreshSpeakerDisplay();
}

void LiveJoint::onSourceEntryChanged(std::string_view text)
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    if (m_writingBox)
        return;
    const std::string t(core::trimSpace(text));
    // An edit replaces the full text and its two shortened tails together, so they cannot
    // disagree. Blank input goes through as well, which is how emptying the box empties the
    // recognised text.
    m_recognition->text->replaceSourceText(t, textfix::trimTrailingTextWindowPreferBoundary(t, RecognizedTextState::committedWindow), t,
        textfix::trimTrailingTextWindowPreferBoundary(t, RecognizedTextState::translationWindow));
    refreshSpeakerDisplay();
    // Asked for after the replacement, because translation reads the source text back through this
    // joint.
    m_translation->dispatch.debounceTranslation();
}

std::string LiveJoint::sourceCommitted() const { return m_recognition->text->sourceCommitted(); }

std::string LiveJoint::sourceForTranslation() const { return m_recognition->text->sourceForTranslation(); }

std::string LiveJoint::sourceEntryText() const { return m_box ? m_box->text() : std::string(); }

std::string LiveJoint::speakerLanguage() const { return m_translation->languages.sourceLanguage(); }

std::vector<std::string> LiveJoint::targets() const
{
    // The targets depend on the current speaker language, while selectedTargets returns the
    // selection without passing a speaker.
    const auto& l = m_translation->languages;
    return l.targetsForSource(l.sourceLanguage());
}

std::vector<std::string> LiveJoint::selectedTargets() const { return m_translation->languages.targetList(); }

// The result is a view, so a caller that needs it beyond the next text change must copy it.
std::string_view LiveJoint::sourceHistory() const { return m_recognition->text->sourceHistory(); }

std::string LiveJoint::sourceLive() const { return m_recognition->text->sourceLive(); }

std::uint64_t LiveJoint::latestUtteranceID() const { return m_cues->LatestID(); }

DisplayMode LiveJoint::displayMode() const
{
    const auto* d = m_translation->seams.displays;
    return d ? d->displayMode() : DisplayMode::Projection;
}

void LiveJoint::forgetRequestSignature() { m_translation->dispatch.forgetLastRequestSignature(); }

void LiveJoint::clearSourceBox()
{
    // m_writingBox stays off here, so a change reported by the box counts as an edit: the
    // recognised text is replaced with empty text and a translation is debounced.
    if (m_box)
        m_box->clear();
}

void LiveJoint::clearLiveText()
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    // Goes further than clearRecognizedText: the translation is cleared too, and the last applied
    // text and the live state are reset.
    m_translation->dispatch.forceClearTranslation();
    clearRecognizedText();
    m_recognition->text->clearLastAppliedASRText();
    m_recognition->text->resetASRLiveState();
}

void LiveJoint::applyDisplayModeProfile(DisplayMode mode)
{
    // The ui:: prefix is needed: inside the class, the member of the same name hides the free
    // function.
    ui::applyDisplayModeProfile(&m_translation->trigger, m_cues.get(), m_app.displayProfiles(), mode);
}

bool LiveJoint::asrRunning() const { return m_recognition->control->asrRunning(); }

void LiveJoint::startASR() { m_recognition->control->startASR(); }

void LiveJoint::stopASR() { m_recognition->control->stopASR(); }

void LiveJoint::restartASR(bool restart) { m_recognition->control->restartASR(restart); }

void LiveJoint::resetASRLiveState() { m_recognition->text->resetASRLiveState(); }

void LiveJoint::clearLastInterim() { m_recognition->text->clearLastAppliedASRText(); }

void LiveJoint::resetCommittedInterimLength() { m_recognition->text->resetCommittedInterimLength(); }

// This call and the next go to the translation road, unlike the run controls above, which go to
// recognition.
void LiveJoint::debounceTranslation() { m_translation->dispatch.debounceTranslation(); }

void LiveJoint::forceClearTranslation() { m_translation->dispatch.forceClearTranslation(); }

} // namespace ui
