/*
 * Joins the meeting AI panel to the live parts of the program and opens or closes the one window
 * that shows it. Facts answers questions about the running scene, engine and translator, and Port
 * is what the panel talks to: its reads go to the joins, its corrections to MeetingAICorrections.
 * The constructor builds Facts first, then the corrections that point to it, then the port that
 * refers to both. Facts and Port keep references to m_parts and ask for values at each call, so a
 * change of scene or language shows in the next answer.
 */
#include "internal/ui/shell/MeetingAIConsole.h"

#include "internal/asr/QwenConfig.h"
#include "internal/core/Format.h"
#include "internal/meetingai/SentenceGlossarySource.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/live/LiveJoint.h"
#include "internal/ui/meeting/MeetingAIPanelTexts.h"
#include "internal/ui/shell/MeetingAIJoin.h"
#include "internal/ui/shell/MeetingJoin.h"

namespace ui {

namespace {

// Looks up the targets for the source language in force at this moment; the list is not kept, so
// callers ask again after a language change.
std::vector<std::string> speakerTargets(LiveJoint& joint)
{
    auto& languages = joint.translation().languages;
    return languages.targetsForSource(languages.sourceLanguage());
}

} // namespace

class MeetingAIConsole::Facts final : public CorrectionFacts {
public:
    // Keeps a reference, so it must be given the console's own m_parts; the constructor's argument
    // is gone once construction ends.
    explicit Facts(const MeetingAIConsoleParts& parts)
        : m_parts(parts)
    {
    }
    std::string sceneName() const override
    {
        const auto domain = m_parts.meeting->selection().currentMeetingDomain();
        return meetingai::correctionSceneName(domain.Key, domain.Label);
    }
    std::string asrEngine() const override { return m_parts.joint->recognition().control->engineID(); }
    // Only the "qwen" engine has its model looked up in the settings at qwenPath. With another
    // engine, or when those settings do not load, qwenModel stays empty and correctionASRModel()
    // has just the engine ID to go by.
    std::string asrModel() const override
    {
        const auto engine = asrEngine();
        std::string qwenModel;
        if (engine == "qwen") {
            if (auto cfg = asr::LoadQwenRealtimeConfig(m_parts.context->environment(), m_parts.qwenPath))
                qwenModel = cfg->model;
        }
        return meetingai::correctionASRModel(engine, qwenModel);
    }
    std::string translationProvider() const override { return m_parts.joint->translation().provider.providerID(); }
    std::string translatorName() const override
    {
        // The name is asked for only while a translator exists; without one the answer is an empty
        // string, though translationProvider() still gives the provider's ID.
        auto& provider = m_parts.joint->translation().provider;
        return provider.currentTranslator() ? provider.translatorName() : std::string();
    }

private:
    const MeetingAIConsoleParts& m_parts;
};

class MeetingAIConsole::Port final : public MeetingAIPanelPort {
public:
    Port(const MeetingAIConsoleParts& parts, MeetingAICorrections& corrections)
        : m_parts(parts)
        , m_corrections(corrections)
    {
    }
    std::string sceneLabel() const override { return m_parts.meeting->selection().currentMeetingDomain().Label; }
    std::int64_t userSceneID() const override
    {
        // scenes() gives the scene list together with its limit; matching the selection key needs
        // only the list.
        return currentUserSceneID(m_parts.meeting->selection().selectionKey(), m_parts.meeting->sync().scenes().first);
    }
    std::string speakerLang() const override { return m_parts.joint->translation().languages.sourceLanguage(); }
    std::vector<std::string> targetLangs() const override { return speakerTargets(*m_parts.joint); }
    std::string applyASRCorrection(std::string_view language, const std::vector<meetingai::CorrectionFragment>& all,
        const std::vector<meetingai::CorrectionFragment>& chosen, std::int64_t sceneID, bool saveHotwords,
        bool addRules) override
    {
        return m_corrections.recordASRCorrection(language, all, chosen, sceneID, saveHotwords, addRules);
    }
    std::pair<std::string, std::optional<meetingai::CorrectionFragment>> applyTranslationCorrection(
        const MeetingAITranslation& translation, std::string_view corrected) override
    {
        return m_corrections.recordTranslationCorrection(translation, corrected);
    }
    std::vector<billing::Terminology> terms() const override { return m_parts.meeting->sync().terminology(); }
    std::optional<std::vector<std::string>> sceneTerms() const override
    {
        // Built from the same speakerLang() and targetLangs() the panel reads, so the scene's
        // lines follow the languages the panel works with.
        return meetingai::meetingSceneTermLines(speakerLang(), targetLangs(),
            m_parts.meeting->selection().currentMeetingDomain());
    }
    // A new term goes through the corrections object, while updates and deletions go straight to
    // the scene sync.
    void saveTerm(billing::Terminology term, Done done) override { m_corrections.saveMeetingTerm(std::move(term), std::move(done)); }
    void updateTerm(billing::Terminology term, std::string_view newSource, std::string_view newTarget, Done done) override
    {
        m_parts.meeting->sync().updateTerminology(std::move(term), newSource, newTarget, std::move(done));
    }
    void deleteTerm(billing::Terminology term, Done done) override
    {
        m_parts.meeting->sync().deleteTerminology(std::move(term), std::move(done));
    }

private:
    const MeetingAIConsoleParts& m_parts;
    MeetingAICorrections& m_corrections;
};

// Members are initialised in declaration order, so m_parts is filled before m_windows takes the
// parent window from it. The argument is moved from by then, which is why the body reads m_parts
// throughout.
MeetingAIConsole::MeetingAIConsole(MeetingAIConsoleParts parts)
    : m_parts(std::move(parts))
    , m_windows(m_parts.parent)
{
    m_facts = std::make_unique<Facts>(m_parts);
    MeetingAICorrectionParts c;
    c.outbox = &m_parts.meetingAI->outbox();
    // A plain pointer: m_facts is declared before m_corrections, so it is destroyed after the
    // object that uses it.
    c.facts = m_facts.get();
    c.sync = &m_parts.meeting->sync();
    // The reconnects object is looked up when a correction asks for it, not here; while there is
    // none, the request is dropped.
    c.requestASRReconnect = [joint = m_parts.joint](std::string_view reason) {
        if (auto& r = joint->recognition().reconnects)
            r->requestASRReconnect(reason);
    };
    c.prefs = m_parts.prefs;
    c.lists = m_parts.lists;
    // The speaker text again, then every language display from its text.
    c.refreshTranslationDisplays = [joint = m_parts.joint] {
        // Read at each refresh, so displays attached after construction are found; with none
        // attached there is nothing to redraw.
        auto* displays = joint->translation().seams.displays;
        if (!displays)
            return;
        displays->updateSourceDisplay();
        for (const auto& language : displays->displayLanguages())
            displays->refreshLanguageWindowContent(language);
    };
    c.settingsSync = m_parts.settingsSync;
    c.status = m_parts.status;
    m_corrections = std::make_unique<MeetingAICorrections>(std::move(c));
    // Shared because each panel is handed a share of the port. The port itself only refers to
    // m_parts and *m_corrections and does not keep them alive.
    m_port = std::make_shared<Port>(m_parts, *m_corrections);
}

// The window closes before any member is destroyed, since the panel works through a port whose
// references end with this console.
MeetingAIConsole::~MeetingAIConsole() { m_windows.closeWindow(); }

void MeetingAIConsole::toggleMeetingAIPanel()
{
    ST_ASSERT_UI_THREAD(m_parts.context->queue());
    // Makes a new panel for an opening. The history and the port come from outside the window, so
    // a reopened panel gets the same history and corrections as the one before it.
    m_windows.Toggle([this]() -> std::shared_ptr<toolkit::Window> {
        diagPrintf(m_parts.diag, "meeting_ai_panel_opened scene=%q", m_parts.meeting->selection().selectionKey());
        return createMeetingAIPanel(*m_parts.app,
            MeetingAIPanelParts { m_parts.meetingAI->history(), &m_parts.context->queue(), &m_parts.context->clock(), m_port });
    });
}

} // namespace ui
