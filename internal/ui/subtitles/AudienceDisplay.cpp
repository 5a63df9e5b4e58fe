/*
 * Chooses the translated text an audience display shows and holds small helpers around that
 * choice. Text is repaired, trimmed and run through the glossary, then given to the cue store as a
 * preview or, once final, as a promoted cue, and the store's answer is what gets shown. The
 * coalescer passes text to its callback within the call, while the gate keeps its utterance and
 * language keys in a set under a mutex.
 */
#include "internal/ui/subtitles/AudienceDisplay.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/textfix/Mojibake.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

std::string lockOrPreview(ProjCueStore* store, std::string_view language, std::uint64_t id,
    const std::string& text, bool final)
{
    return final ? store->PromoteCue(language, id, text) : store->SetPreview(language, id, text);
}

} // namespace

std::string applyGlossaryToTranslation(std::string_view text, const std::vector<translate::ReplacementRule>& rules)
{
    // Repair and trimming come first, so the glossary rules see the corrected characters.
    return applyReplacementRules(core::trimSpace(textfix::FixMojibake(text)), rules);
}

std::string resolveAudienceDisplayText(DisplayMode mode, ProjCueStore* store, std::string_view language,
    std::uint64_t utteranceID, std::string_view segmentText, bool final, std::string_view runningText,
    const std::vector<translate::ReplacementRule>& rules)
{
    std::string segment = applyGlossaryToTranslation(segmentText, rules);
    std::string running = applyGlossaryToTranslation(runningText, rules);
    // Projection prefers the segment and falls back to the running text; the other path below
    // prefers them the other way round.
    if (mode == DisplayMode::Projection) {
        std::string text = core::trimmed(segment);
        if (text.empty())
            text = core::trimmed(running);
        // Without an id or any text nothing is written, and the text the store already has for the
        // language is shown.
        if (utteranceID != 0 && !text.empty())
            return store ? lockOrPreview(store, language, utteranceID, text, final) : text;
        return store ? store->ProjectionText(language) : std::string();
    }
    std::string text = core::trimmed(running);
    if (text.empty())
        text = core::trimmed(segment);
    if (!store)
        return text;
    if (utteranceID == 0 || text.empty())
        return store->FollowReadDisplayText(language);
    return lockOrPreview(store, language, utteranceID, text, final);
}

std::string projectionDisplayFingerprint(std::string_view language, std::string_view text)
{
    std::string out = core::trimmed(language);
    // The zero byte marks where the language ends, so "a" with "bc" and "ab" with "c" give
    // different fingerprints.
    out += '\0';
    out += core::trimSpace(text);
    return out;
}

std::string projectionDisplayPartsFingerprint(std::string_view language, std::string_view locked,
    std::string_view live)
{
    std::string out = projectionDisplayFingerprint(language, locked);
    out += '\0';
    out += core::trimSpace(live);
    return out;
}

AudienceDisplayCoalescer::AudienceDisplayCoalescer(Flush flush)
    : m_flush(std::move(flush))
{
}

void AudienceDisplayCoalescer::Schedule(std::string_view language, std::string_view text)
{
    std::string lang = core::trimmed(language);
    std::string t = core::trimmed(text);
    if (lang.empty() || t.empty())
        return;
    Flush flush;
    {
        // The callback is copied under the lock but called after its release, so it can call
        // Schedule again without blocking on a mutex its own thread holds.
        std::lock_guard lock(m_mu);
        flush = m_flush;
    }
    if (flush)
        flush(lang, t);
}

void AudienceDisplayCoalescer::FlushNow(std::string_view language, std::string_view text)
{
    Schedule(language, text);
}

void AudienceDisplayCoalescer::Reset()
{
    std::lock_guard lock(m_mu);
}

// The language goes in normalised, so spellings that normalise alike share one owner entry.
std::string streamPreviewOwnerKey(std::uint64_t utteranceID, std::string_view language)
{
    return core::sprintf("%d:%s", utteranceID, translate::normalizedLangKey(language));
}

void AudienceStreamPreviewGate::MarkStreamOwner(std::uint64_t utteranceID, std::string_view language)
{
    if (utteranceID == 0 || core::trimSpace(language).empty())
        return;
    std::lock_guard lock(m_mu);
    m_owners.insert(streamPreviewOwnerKey(utteranceID, language));
}

void AudienceStreamPreviewGate::ClearStreamOwner(std::uint64_t utteranceID, std::string_view language)
{
    if (utteranceID == 0 || core::trimSpace(language).empty())
        return;
    std::lock_guard lock(m_mu);
    m_owners.erase(streamPreviewOwnerKey(utteranceID, language));
}

void AudienceStreamPreviewGate::Reset()
{
    std::lock_guard lock(m_mu);
    m_owners.clear();
}

std::size_t AudienceStreamPreviewGate::sizeForTest() const
{
    std::lock_guard lock(m_mu);
    return m_owners.size();
}

// Maps half-width and full-width forms to one mark: ',' and '、' both give '，'. Every other
// character gives 0, so two equal results mean the same punctuation only when they are not 0.
char32_t punctuationClass(char32_t r)
{
    switch (r) {
    case U'!':
    case U'！':
        return U'！';
    case U',':
    case U'、':
    case U'，':
        return U'，';
    case U'.':
    case U'。':
        return U'。';
    case U':':
    case U'：':
        return U'：';
    case U';':
    case U'；':
        return U'；';
    case U'?':
    case U'？':
        return U'？';
    default:
        return 0;
    }
}

bool sameStringSlices(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return a == b;
}

} // namespace ui
