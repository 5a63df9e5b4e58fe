/*
 * Turns a selection key into a meeting domain and hands the result to the translator, the
 * recognition engines, the snapshots and the scene sync. Applying a selection stores the key, sets
 * the translator hint, rebuilds the recognition terms, loads the account's context and then asks
 * for a reconnect. Revalidation takes a shorter path: it drops a scene that has gone from the list
 * and refreshes the hint and the terms. These paths share m_key and m_custom, from which the
 * domain is resolved afresh each time, so both must be up to date before the terms are rebuilt.
 */
#include "internal/ui/meeting/MeetingSelection.h"

#include "internal/core/Strings.h"
#include "internal/meetingai/TermMatching.h"
#include "internal/meetingdomain/Terms.h"
#include "internal/translate/Languages.h"
#include "internal/translate/Translator.h"
#include "internal/ui/recognition/ASRReconnectRequests.h"
#include "internal/ui/translation/TranslatorProvider.h"

namespace ui {

meetingdomain::CustomScene loadCustomMeetingScene(const core::StringPreferenceStore& prefs)
{
    return meetingdomain::NewCustomScene(prefs.StringWithFallback(MeetingCustomDescPref, ""),
        meetingdomain::ParseTermGroups(prefs.StringWithFallback(MeetingCustomTermsPref, "")));
}

// The groups are stored as one text, so what FormatTermGroups writes must stay readable to
// ParseTermGroups in the loader.
void saveCustomMeetingScene(core::StringPreferenceStore& prefs, std::string_view description,
    const std::vector<meetingdomain::TermGroup>& groups)
{
    prefs.SetString(MeetingCustomDescPref, description);
    prefs.SetString(MeetingCustomTermsPref, meetingdomain::FormatTermGroups(groups));
}

// The custom scene is read through m_parts, because parts has been moved from by then; m_parts
// must stay declared before m_custom.
MeetingSelection::MeetingSelection(MeetingSelectionParts parts)
    : m_parts(std::move(parts))
    , m_custom(loadCustomMeetingScene(*m_parts.prefs))
{
}

void MeetingSelection::start()
{
    std::string key(core::trimSpace(m_parts.prefs->StringWithFallback(MeetingDomainPref, "general")));
    if (!isKnownMeetingSelection(key))
        key = "general";
    applyMeetingSelection(key);
    // Set last, so that a scene change reported while the stored key is being applied does not
    // start a revalidation.
    m_hookSet = true;
}

meetingdomain::Domain MeetingSelection::resolveMeetingDomain(std::string_view key) const
{
    return resolveMeetingSelection(key, m_parts.sync->scenes().first, m_custom.Description, m_custom.Groups);
}

meetingdomain::Domain MeetingSelection::currentMeetingDomain() const { return resolveMeetingDomain(m_key); }

void MeetingSelection::setTranslatorHint(const std::string& hint)
{
    if (!m_parts.translator)
        return;
    auto translator = m_parts.translator->currentTranslator();
    if (auto* setter = dynamic_cast<translate::DomainHintSetter*>(translator.get()))
        setter->SetDomainHint(hint);
}

void MeetingSelection::applyMeetingSelection(std::string_view key)
{
    const meetingdomain::Domain domain = resolveMeetingDomain(key);
    // A scene that is not (yet) in the list stays selected while the general
    // domain is in use.
    m_key = parseMeetingSceneKey(key) ? std::string(core::trimSpace(key)) : domain.Key;
    // m_key is already set here because applyMeetingDomainRecognition resolves the domain from it,
    // not from the argument.
    m_parts.prefs->SetString(MeetingDomainPref, m_key);
    setTranslatorHint(domain.TranslationHint);
    applyMeetingDomainRecognition();
    m_parts.sync->loadContext(m_key);
    // Asked last, when the new hot words and scene context have already reached the snapshots and
    // the engines.
    if (m_parts.reconnects)
        m_parts.reconnects->requestASRReconnect("meeting_scene:" + domain.Key);
}

void MeetingSelection::revalidateMeetingSelection()
{
    // While the scene list is unavailable, a missing id proves nothing, so the key is kept.
    if (auto id = parseMeetingSceneKey(m_key); id && m_parts.sync->available()) {
        const auto scenes = m_parts.sync->scenes().first;
        if (std::none_of(scenes.begin(), scenes.end(), [&](const billing::MeetingScene& s) { return s.ID == *id; })) {
            m_key = "general";
            m_parts.prefs->SetString(MeetingDomainPref, m_key);
        }
    }
    // Runs even when the key stays, since the selected scene's own text or terms may have changed.
    setTranslatorHint(currentMeetingDomain().TranslationHint);
    applyMeetingDomainRecognition();
}

std::vector<std::string> MeetingSelection::userSceneTerms(const std::string& language) const
{
    const MeetingUserTerms user = m_parts.sync->userTerms();
    return meetingai::RecognitionTerms(user.asrTerms, user.sceneID, language, 0);
}

void MeetingSelection::applyMeetingDomainRecognition()
{
    const meetingdomain::Domain domain = currentMeetingDomain();
    const std::string speaker = m_parts.speaker ? m_parts.speaker->speakerLanguage() : std::string();
    const MeetingUserTerms user = m_parts.sync->userTerms();

    // Terms are gathered in the order script, domain, account scene; the operator's own words join
    // only in the merge.
    std::vector<std::string> terms = m_parts.scriptTerms ? m_parts.scriptTerms(speaker) : std::vector<std::string> {};
    const auto domainTerms = meetingdomain::RecognitionTermsFor(domain, speaker, translate::sameLanguage);
    terms.insert(terms.end(), domainTerms.begin(), domainTerms.end());
    const auto sceneTerms = meetingai::RecognitionTerms(user.asrTerms, user.sceneID, speaker, 0);
    terms.insert(terms.end(), sceneTerms.begin(), sceneTerms.end());

    const std::vector<std::string> own = m_parts.userHotwords ? m_parts.userHotwords() : std::vector<std::string> {};
    const std::vector<std::string> pushed = meetingdomain::MergeHotwords(terms, own);

    auto echo = std::make_shared<asr::ASREchoContext>();
    echo->hotwords = pushed;
    echo->scene = domain.RecognitionContext;
    m_parts.snapshots->setEcho(std::move(echo));

    // The glossary source gets the operator's own hot words alone, not the merged list, beside the
    // domain and the user terms. A new record is built each time because readers may still hold
    // the previous one.
    auto source = std::make_shared<meetingai::SentenceGlossarySource>();
    source->domain = domain;
    source->hotwords = own;
    source->userSceneID = user.sceneID;
    source->userTerms = user.terms;
    m_parts.snapshots->glossary().store(std::move(source));

    for (const auto& engine : m_parts.engines) {
        if (!engine)
            continue;
        engine->UpdateHotwords(pushed);
        engine->UpdateSceneContext(domain.RecognitionContext);
    }
    // The count covers script, domain and scene terms before the merge, without the operator's own
    // words.
    diagPrintf(m_parts.diag, "meeting_domain_recognition key=%q speaker=%q domain_terms=%d scene=%t", domain.Key, speaker,
        static_cast<int>(terms.size()), !domain.RecognitionContext.empty());
}

void MeetingSelection::notifyMeetingScenesChanged()
{
    if (m_hookSet)
        revalidateMeetingSelection();
}

std::pair<std::string, std::vector<meetingdomain::TermGroup>> MeetingSelection::getLocalCustomScene() const
{
    return { m_custom.Description, m_custom.Groups };
}

// Switches only if the custom scene is still selected, so any other choice is left alone.
void MeetingSelection::selectMigratedScene(const std::string& key)
{
    if (core::trimSpace(m_key) == "custom")
        applyMeetingSelection(key);
}

// Nothing is reapplied here: translator and engines keep the earlier text until the selection is
// applied or revalidated.
void MeetingSelection::setCustomScene(meetingdomain::CustomScene scene)
{
    m_custom = std::move(scene);
    saveCustomMeetingScene(*m_parts.prefs, m_custom.Description, m_custom.Groups);
}

} // namespace ui
