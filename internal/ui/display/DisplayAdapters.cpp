/*
 * Passes what the translation road asks of the display on to the part that knows the answer,
 * keeping no display state of its own. Text and cue updates go to the audience display road,
 * window queries and orders to the subtitle windows, and the hidden test to the hide rules. Those
 * three are held by reference and must outlive the adapter. The preview gate and the styles are
 * pointers that may be null, so each use tests them first.
 */
#include "internal/ui/display/DisplayAdapters.h"

#include "toolkit/Window.h"

namespace ui {

TranslationDisplayAdapter::TranslationDisplayAdapter(AudienceDisplayRoad& road, SubtitleWindows& windows,
    HideRules& hide, AudienceStreamPreviewGate* previewGate, SubtitleStyles* styles)
    : m_road(road)
    , m_windows(windows)
    , m_hide(hide)
    , m_previewGate(previewGate)
    , m_styles(styles)
{
}

void TranslationDisplayAdapter::updateAudienceDisplay(const std::string& language, const std::string& text,
    const std::string& preview, std::uint64_t utteranceID, bool final, bool last)
{
    m_road.updateAudienceDisplay(language, text, preview, utteranceID, final, last);
}

void TranslationDisplayAdapter::refreshFollowReadAfterFailure(const std::string& language, std::uint64_t utteranceID)
{
    m_road.refreshFollowReadAfterFailure(language, utteranceID);
}

void TranslationDisplayAdapter::invalidateProjectionTranslation(const std::string& language)
{
    m_road.invalidateProjectionTranslation(language);
}

void TranslationDisplayAdapter::showProjectionTranslationImmediate(const std::string& language,
    const std::string& text)
{
    m_road.showProjectionTranslationImmediate(language, text);
}

std::vector<std::string> TranslationDisplayAdapter::displayLanguages() const { return m_windows.displayLanguages(); }
bool TranslationDisplayAdapter::hasDisplay(const std::string& l) const { return m_windows.hasDisplay(l); }
bool TranslationDisplayAdapter::hasLanguageWindow(const std::string& l) const { return m_windows.hasLanguageWindow(l); }
bool TranslationDisplayAdapter::languageWindowShown(const std::string& l) const
{
    return m_windows.languageWindowShown(l);
}
void TranslationDisplayAdapter::markLanguageWindowShown(const std::string& l) { m_windows.markLanguageWindowShown(l); }
bool TranslationDisplayAdapter::projectionVisible() const { return m_windows.projectionVisible(); }
bool TranslationDisplayAdapter::singleWindowEnabled() const { return m_windows.singleWindowEnabled(); }
// Asked of the hide rules, not of the windows, so the answer is separate from languageWindowShown:
// one is a rule, the other the window's own record.
bool TranslationDisplayAdapter::languageWindowHidden(const std::string& l) const
{
    return m_hide.languageWindowHidden(l);
}
void TranslationDisplayAdapter::showTranslationWindowOnArrival(const std::string& l)
{
    m_windows.showTranslationWindowOnArrival(l);
}
void TranslationDisplayAdapter::ensureTranslationWindow(const std::string& l) { m_windows.ensureTranslationWindow(l); }
void TranslationDisplayAdapter::refreshWindowOptions(const std::string& l) { m_windows.refreshWindowOptions(l); }

// With styles present the whole clear is theirs. Without them the speaker text is emptied here and
// the road drops the translation of each display language in turn.
void TranslationDisplayAdapter::clearSubtitleDisplays()
{
    if (m_styles) {
        m_styles->clearSubtitleDisplays();
        return;
    }
    m_windows.showSpeakerText("", "");
    for (const std::string& l : m_windows.displayLanguages())
        m_road.clearProjectionTranslation(l);
}

void TranslationDisplayAdapter::updateSourceDisplay() { m_road.updateSourceDisplay(); }
void TranslationDisplayAdapter::resetFingerprintMemo() { m_road.resetFingerprintMemo(); }
void TranslationDisplayAdapter::forgetRecordedLatencies() { m_road.forgetRecordedLatencies(); }

// A null gate makes this a no-op, which is the case for the adapter DisplayJoin builds.
void TranslationDisplayAdapter::resetStreamPreview()
{
    if (m_previewGate)
        m_previewGate->Reset();
}

void TranslationDisplayAdapter::applyLanguageDisplayFont(const std::string& l)
{
    if (m_styles)
        m_styles->applyLanguageDisplayFont(l);
}

// A language without a window, or a window without content yet, is skipped. The shared pointer
// keeps the window alive during the refresh.
void TranslationDisplayAdapter::refreshLanguageWindowContent(const std::string& l)
{
    if (std::shared_ptr<toolkit::Window> w = m_windows.languageWindow(l); w && w->content())
        w->content()->refresh();
}

DedupeDisplayPartsFn dedupeDisplayPartsOf(AudienceDisplayRoad& road)
{
    // The road is captured by reference, so the returned function must not be called after the
    // road is gone. The utterance number and the final flag are accepted only to fit the signature
    // and are dropped.
    return [&road](const std::string& language, const std::string& locked, const std::string& live, std::uint64_t,
               bool) { road.dedupeAudienceDisplayParts(language, locked, live); };
}

} // namespace ui
