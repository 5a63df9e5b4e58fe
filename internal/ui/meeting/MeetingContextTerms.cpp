/*
 * Holds one scene's term pairs and recognition terms in memory and applies edits to them. Entries
 * are found by a linear scan over a language-aware, case-folded key rather than by id, since an
 * entry added locally may still have id 0 until adoptID fills it in. Term saves and recognition
 * merges pass a scene check first, and scene 0 passes whatever scene is loaded.
 */
#include "internal/ui/meeting/MeetingContextTerms.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

// Full Unicode case folding, so "STRASSE" equals "straße". Both sides are converted to UTF-16 on
// every call.
bool equalFold(std::string_view a, std::string_view b)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())))
               .caseCompare(icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size()))),
                   U_FOLD_CASE_DEFAULT)
        == 0;
}

} // namespace

// The target term and the id are not part of the key, so two translations of one source count as
// the same term.
bool sameTermKey(const billing::Terminology& a, const billing::Terminology& b)
{
    return a.SceneID == b.SceneID && translate::sameLanguage(a.SourceLanguage, b.SourceLanguage)
        && translate::sameLanguage(a.TargetLanguage, b.TargetLanguage)
        && equalFold(core::trimSpace(a.SourceTerm), core::trimSpace(b.SourceTerm));
}

std::vector<billing::ASRTerm> correctionASRTerms(std::int64_t sceneID, const std::string& language,
    const std::vector<meetingai::CorrectionFragment>& fragments)
{
    std::vector<billing::ASRTerm> records;
    for (const auto& f : fragments) {
        const std::string term(core::trimSpace(f.Correct));
        // A fragment whose correction trims to nothing teaches nothing. Duplicates stay in, in
        // fragment order; mergeASRTerms folds them.
        if (term.empty())
            continue;
        billing::ASRTerm r;
        r.SceneID = sceneID;
        r.Language = language;
        r.Term = term;
        r.Misheard = std::string(core::trimSpace(f.Misheard));
        r.Origin = "correction";
        records.push_back(r);
    }
    return records;
}

// Returns copies, so the result stays valid after later edits. Ids and misheard forms are left
// out.
MeetingUserTerms MeetingContextTerms::userTerms() const
{
    MeetingUserTerms out;
    out.sceneID = m_scene;
    out.terms.reserve(m_terminology.size());
    for (const auto& t : m_terminology)
        out.terms.push_back(meetingai::TermPair { t.SceneID, t.SourceLanguage, t.TargetLanguage, t.SourceTerm, t.TargetTerm });
    out.asrTerms.reserve(m_asrTerms.size());
    for (const auto& t : m_asrTerms)
        out.asrTerms.push_back(meetingai::ASRTerm { t.SceneID, t.Language, t.Term });
    return out;
}

void MeetingContextTerms::assign(std::int64_t scene, std::vector<billing::Terminology> terms,
    std::vector<billing::ASRTerm> asrTerms)
{
    m_scene = scene;
    m_terminology = std::move(terms);
    m_asrTerms = std::move(asrTerms);
}

void MeetingContextTerms::forgetTerms()
{
    m_terminology.clear();
    m_asrTerms.clear();
}

void MeetingContextTerms::clear()
{
    forgetTerms();
    m_scene = 0;
}

void MeetingContextTerms::saveTerm(const billing::Terminology& term)
{
    // With scene 7 loaded, a term of scene 7 or 0 goes on and one of scene 3 is dropped.
    if (term.SceneID != 0 && term.SceneID != m_scene)
        return;
    bool matched = false;
    // The scan goes on after a match, so entries sharing the key all get the new target.
    for (auto& t : m_terminology) {
        if (sameTermKey(t, term)) {
            t.TargetTerm = term.TargetTerm;
            matched = true;
        }
    }
    if (!matched)
        m_terminology.push_back(term);
}

void MeetingContextTerms::updateTerm(const billing::Terminology& term, const std::string& source,
    const std::string& target)
{
    for (auto& t : m_terminology) {
        if (sameTermKey(t, term)) {
            t.SourceTerm = source;
            t.TargetTerm = target;
        }
    }
}

void MeetingContextTerms::deleteTerm(const billing::Terminology& term)
{
    std::erase_if(m_terminology, [&](const billing::Terminology& t) { return sameTermKey(t, term); });
}

void MeetingContextTerms::adoptID(const billing::Terminology& saved)
{
    for (auto& t : m_terminology) {
        // An entry that already has an id keeps it, even when its key matches.
        if (t.ID == 0 && sameTermKey(t, saved))
            t.ID = saved.ID;
    }
}

void MeetingContextTerms::mergeASRTerms(std::int64_t sceneID, const std::vector<billing::ASRTerm>& records)
{
    if (sceneID != 0 && sceneID != m_scene)
        return;
    for (const auto& r : records) {
        bool matched = false;
        // A record added earlier in this batch is searched too, so of two equal records the later
        // misheard form wins.
        for (auto& t : m_asrTerms) {
            if (t.SceneID == r.SceneID && equalFold(t.Term, r.Term) && translate::sameLanguage(t.Language, r.Language)) {
                t.Misheard = r.Misheard;
                matched = true;
            }
        }
        if (!matched)
            m_asrTerms.push_back(r);
    }
}

} // namespace ui
