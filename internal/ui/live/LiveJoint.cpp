#include "internal/ui/live/LiveJoint.h"

#include "internal/audio/TestAudio.h"

namespace ui {

LiveJoint::LiveJoint(AppContext& app, LiveJointParts parts)
    : m_app(app)
    , m_sourceEntryText(std::move(parts.sourceEntryText))
    , m_sourceEntryWriteInProgress(std::move(parts.sourceEntryWriteInProgress))
    , m_cues(parts.cues ? parts.cues : NewProjCueStore(parts.maxCues, app.clock(), &app.queue().uiThread()))
{
    ST_ASSERT_UI_THREAD(app.queue());

    TranslationRoadSeams seams = std::move(parts.translation);
    seams.ui = &app.queue();
    seams.tasks = &app.tasks();
    seams.cueStore = m_cues.get();
    seams.sourceText = this;
    seams.diag = parts.diag ? parts.diag : app.diag();
    seams.profiles = &app.displayProfiles();
    m_translation = std::make_unique<TranslationRoad>(app.clock(), seams, std::move(parts.translatorConfig),
        std::move(parts.translators));

    TranslationRoad* road = m_translation.get();

    ASRRoadParts r = std::move(parts.recognition);
    r.clock = &app.clock();
    r.queue = &app.queue();
    r.store = m_cues;
    r.diag = seams.diag;
    r.commits = this;
    if (!r.testAudioEnabled)
        r.testAudioEnabled = [on = audio::TestAudioEnabled(app.environment())] { return on; };
    // One provider each for what both roads read: translation's labels are
    // the status line, its display side the mode, its languages the speaker's.
    r.facts = LiveFacts { seams.labels, seams.displays, &road->languages, &app.displayProfiles() };
    r.textHooks.setTranslationState = [road](int state) {
        road->scheduler.SetState(static_cast<TranslationState>(state));
    };
    r.textHooks.targetsForSource = [road](std::string_view speakerLabel) {
        return road->languages.targetsForSource(speakerLabel);
    };
    r.controlHooks.translateAfterRecognitionStop = [road] { road->dispatch.translateAfterRecognitionStop(); };
    r.controlHooks.translatorName = [road] { return road->provider.translatorName(); };
    r.controlHooks.translatorProvider = [road] { return road->provider.providerID(); };
    m_recognition = ASRRoad::create(std::move(r));
}

LiveJoint::~LiveJoint()
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    // Recognition first: a commit must never find translation gone.
    m_recognition.reset();
    m_translation.reset();
}

void LiveJoint::resetUtterances()
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    m_translation->dispatch.resetTranslationDisplayState();
    m_translation->dispatch.forgetLastRequestSignature();
}

void LiveJoint::onSentenceCommitted(const SentenceCommit& commit)
{
    ST_ASSERT_UI_THREAD(m_app.queue());
    if (m_translation)
        m_translation->dispatch.onCommit(commit.utteranceID, commit.runes, commit.sentenceEnd);
}

std::string LiveJoint::sourceCommitted() const { return m_recognition->text->sourceCommitted(); }

std::string LiveJoint::sourceForTranslation() const { return m_recognition->text->sourceForTranslation(); }

void LiveJoint::setSourceForTranslation(std::string text)
{
    m_recognition->text->setSourceForTranslation(std::move(text));
}

std::string LiveJoint::sourceEntryText() const { return m_sourceEntryText ? m_sourceEntryText() : std::string(); }

bool LiveJoint::sourceEntryWriteInProgress() const
{
    return m_sourceEntryWriteInProgress && m_sourceEntryWriteInProgress();
}

void LiveJoint::clearSourceText() { m_recognition->text->clearSourceText(); }

void LiveJoint::replaceSourceText(std::string visible, std::string committed, std::string history,
    std::string translationView)
{
    m_recognition->text->replaceSourceText(std::move(visible), std::move(committed), std::move(history),
        std::move(translationView));
}

void LiveJoint::refreshTranslationSourceText(bool debounce)
{
    m_recognition->text->refreshTranslationSourceText(debounce,
        [road = m_translation.get()] { road->dispatch.debounceTranslation(); });
}

} // namespace ui
