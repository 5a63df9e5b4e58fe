/*
 * Turns the operator's corrections into records for the outbox and, where asked, into hotwords,
 * replacement rules or terminology. The methods take their context from facts and hand further
 * work to optional parts, which are tested before use; facts and outbox must be set. The returned
 * texts are messages for the operator.
 */
#include "internal/ui/meeting/MeetingAICorrections.h"
#include "internal/ui/runtime/StatusSources.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/meetingai/CorrectionDiff.h"
#include "internal/ui/meeting/SceneKeys.h"

namespace ui {

namespace {

constexpr std::string_view noChangeMessage
    = "没有找到改动的词（只改标点、空格不算；一次改动超过 60 个字的整句重写也不算）。";

} // namespace

MeetingAICorrections::MeetingAICorrections(MeetingAICorrectionParts parts)
    : m_parts(std::move(parts))
{
}

std::string MeetingAICorrections::recordASRCorrection(std::string_view language,
    const std::vector<meetingai::CorrectionFragment>& all, const std::vector<meetingai::CorrectionFragment>& chosen,
    std::int64_t sceneID, bool saveHotwords, bool addRules)
{
    const auto& facts = *m_parts.facts;
    const std::string key = meetingai::correctionLanguageKey(language);
    // All fragments are recorded, chosen or not; the choice only limits what becomes a hotword or
    // a rule.
    m_parts.outbox->Add(meetingai::asrCorrections({ facts.sceneName(), facts.asrEngine(), facts.asrModel() }, language, all));

    std::vector<std::string> messages;
    if (saveHotwords && !chosen.empty()) {
        if (m_parts.sync) {
            // The callback captures only status, so it does not need this object when it runs.
            m_parts.sync->addASRTerms(sceneID, key, chosen, [status = m_parts.status](const core::Error& err) {
                // The upload ends long after the operator's tap: a failure
                // holds until an upload of terms goes through.
                if (!status)
                    return;
                if (err.ok())
                    status->recover(statusSource::recognitionTermsSync());
                else
                    status->fail(statusSource::recognitionTermsSync(),
                        "状态：识别热词已在本机生效，同步到服务器失败（" + meetingSceneErrorText(err) + "）");
            });
        }
        // Asked for outside the callback, so a failed upload does not hold the reconnect back.
        if (m_parts.requestASRReconnect)
            m_parts.requestASRReconnect("asr_correction");
        messages.push_back(core::sprintf("已存 %d 个识别热词，讲者这句话说完后自动生效", chosen.size()));
    }
    if (addRules && m_parts.lists) {
        // A copy: the list in use stays as it is until setReplacementRules below.
        auto rules = *m_parts.lists->replacementRules();
        int appended = 0;
        for (const auto& f : chosen) {
            // A fragment that only adds or only removes words has a blank side and makes no rule.
            // With 3 chosen and one of them like that, 2 are appended and the message says 2.
            if (core::blank(f.Misheard) || core::blank(f.Correct))
                continue;
            rules.push_back({ f.Misheard, f.Correct });
            ++appended;
        }
        if (appended > 0) {
            if (m_parts.prefs) {
                translate::saveReplacementRules(*m_parts.prefs, translate::replacementRulesPrefKey, rules);
                // Read back, so the list in use matches what the store gives.
                rules = translate::loadReplacementRules(*m_parts.prefs, translate::replacementRulesPrefKey);
            }
            // Replaced before the refresh, so that the displays can be redrawn with the new rules.
            m_parts.lists->setReplacementRules(std::move(rules));
            if (m_parts.refreshTranslationDisplays)
                m_parts.refreshTranslationDisplays();
            if (m_parts.settingsSync)
                m_parts.settingsSync->markChanged("replacement_rules");
            messages.push_back(core::sprintf("已加入 %d 条替换词（可在「替换词配置」里删）", appended));
        }
    }
    messages.emplace_back("修正已记录（匿名，只含改动的词）");
    return core::join(messages, "；") + "。";
}

std::pair<std::string, std::optional<meetingai::CorrectionFragment>> MeetingAICorrections::recordTranslationCorrection(
    const MeetingAITranslation& translation, std::string_view corrected)
{
    const auto fragments = meetingai::DiffCorrection(translation.Translated, corrected);
    const auto& facts = *m_parts.facts;
    auto records = meetingai::translationCorrections({ facts.sceneName(), facts.translationProvider(), facts.translatorName() },
        translation.SourceLang, translation.TargetLang, fragments);
    if (records.empty())
        return { std::string(noChangeMessage), std::nullopt };
    std::optional<meetingai::CorrectionFragment> first;
    // The caller gets the first fragment that has a corrected wording. If the edit only deleted
    // words, its records still go to the outbox but no fragment is returned.
    for (const auto& f : fragments) {
        if (!core::blank(f.Correct)) {
            first = f;
            break;
        }
    }
    // Counted now, because records is moved away on the next line.
    const auto n = records.size();
    m_parts.outbox->Add(std::move(records));
    return { core::sprintf("已记录 %d 处修正（匿名，只含改动的词）。想以后都这么译，点「把选中的译文定义为术语」。", n), first };
}

void MeetingAICorrections::saveMeetingTerm(billing::Terminology term, std::function<void(const core::Error&)> done)
{
    // Built first, since term is moved into saveTerminology. The record goes to the outbox whether
    // or not the upload succeeds, and also when there is no sync.
    auto record = meetingai::terminologyCorrection(m_parts.facts->sceneName(), term.SourceLanguage, term.TargetLanguage,
        term.SourceTerm, term.TargetTerm);
    if (m_parts.sync) {
        m_parts.sync->saveTerminology(std::move(term), [done](const billing::Terminology&, const core::Error& err) {
            if (!done)
                return;
            // Nobody logged in: the term is kept for this run only.
            done(err.is(errNotLoggedIn) ? core::Error {} : err);
        });
    }
    m_parts.outbox->Add({ std::move(record) });
}

} // namespace ui
