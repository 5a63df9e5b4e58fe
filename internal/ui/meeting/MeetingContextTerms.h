#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/meetingai/TermRecords.h"

// The meeting context of the selected scene as the logged-in user has it:
// the scene, its term pairs and its recognition terms. A local edit is
// applied here at once, before the service hears of it; a term the service
// saves gets its id afterwards. No lock of its own: scene sync holds it
// under its lock.
namespace ui {

// What the recognition and glossary code read of the loaded context.
struct MeetingUserTerms {
    std::int64_t sceneID = 0;
    std::vector<meetingai::TermPair> terms;
    std::vector<meetingai::ASRTerm> asrTerms;
};

// Whether two local terms are one: the same scene, source and target
// languages naming the same languages, and equal trimmed source terms
// ignoring case.
bool sameTermKey(const billing::Terminology& a, const billing::Terminology& b);

// The recognition terms a correction teaches: one per fragment with a
// corrected text, marked as coming from a correction.
std::vector<billing::ASRTerm> correctionASRTerms(std::int64_t sceneID, const std::string& language,
    const std::vector<meetingai::CorrectionFragment>& fragments);

class MeetingContextTerms {
public:
    std::int64_t scene() const { return m_scene; }
    const std::vector<billing::Terminology>& terminology() const { return m_terminology; }
    MeetingUserTerms userTerms() const;

    // The context the service gave for `scene`.
    void assign(std::int64_t scene, std::vector<billing::Terminology> terms, std::vector<billing::ASRTerm> asrTerms);
    // The terms go; the scene stays until the context is loaded again.
    void forgetTerms();
    // The terms and the scene go.
    void clear();

    // A term of this context's scene (or of none): the target of a term
    // with the same key changes, else the term is added.
    void saveTerm(const billing::Terminology& term);
    // Every term with the key of `term` gets the new source and target.
    void updateTerm(const billing::Terminology& term, const std::string& source, const std::string& target);
    void deleteTerm(const billing::Terminology& term);
    // The terms matching `saved` that have no id yet get its id.
    void adoptID(const billing::Terminology& saved);
    // Recognition terms of this context's scene (or of none): a term
    // already known (same scene, language and text ignoring case) takes the
    // new misheard form, else it is added.
    void mergeASRTerms(std::int64_t sceneID, const std::vector<billing::ASRTerm>& records);

private:
    std::int64_t m_scene = 0;
    std::vector<billing::Terminology> m_terminology;
    std::vector<billing::ASRTerm> m_asrTerms;
};

} // namespace ui
