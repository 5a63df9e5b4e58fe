/*
 * Keeps one latest outcome per target language and turns the outcomes into a status line.
 * Translation tasks write through recordTargetStatus while readers build text or ask for failures,
 * and one mutex guards the map for both. Readers walk the current speaker's targets rather than
 * the map, so an outcome of a target no longer selected stays stored but doesn't show. Writers and
 * readers must use the same normalized key.
 */
#include "internal/ui/translation/TargetStatus.h"
#include "internal/ui/runtime/StatusWords.h"

#include <vector>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/translation/LanguageState.h"

namespace ui {

TargetStatusBoard::TargetStatusBoard(core::Clock& clock)
    : m_clock(clock)
{
}

void TargetStatusBoard::recordTargetStatus(const TargetTranslationResult& result)
{
    std::string label(core::trimSpace(result.TargetLang));
    if (label.empty())
        return;
    std::string text(core::trimSpace(result.ErrorText));
    // A stored failure thus carries its result text when no reason came with it; a success keeps
    // an empty text.
    if (text.empty() && !result.Success)
        text = std::string(core::trimSpace(result.Text));
    // The record and its key are built before the lock is taken, which keeps the locked part down
    // to one map assignment.
    TargetRuntimeStatus status { label, std::move(text), result.CostMS, result.Success, result.Timeout, m_clock.now() };
    const std::string key = translate::normalizedLangKey(label);
    std::lock_guard lock(m_mu);
    m_targetStatuses[key] = std::move(status);
}

std::string TargetStatusBoard::targetStatusText(const LanguageState& languages) const
{
    return statusText(languages, false);
}

std::string TargetStatusBoard::targetStatusLine(const LanguageState& languages) const
{
    return statusText(languages, true);
}

std::string TargetStatusBoard::statusText(const LanguageState& languages, bool words) const
{
    static const std::string waiting = "目标语言状态：等待翻译";
    std::lock_guard lock(m_mu);
    if (m_targetStatuses.empty())
        return waiting;
    std::vector<std::string> parts;
    for (const auto& label : languages.targetsForSource(languages.sourceLanguage())) {
        auto it = m_targetStatuses.find(translate::normalizedLangKey(label));
        if (it == m_targetStatuses.end())
            continue;
        const TargetRuntimeStatus& s = it->second;
        const std::string& name = s.lang.empty() ? label : s.lang;
        if (s.success) {
            parts.push_back(core::sprintf("%s 正常 %dms", name, s.costMS));
            continue;
        }
        std::string why;
        // A time-out outranks any stored text, so its wording is the same whatever the service
        // wrote.
        if (s.timeout)
            why = "请求超时";
        else if (!core::trimSpace(s.text).empty())
            why = std::string(core::trimSpace(s.text));
        else
            why = "未返回";
        if (words && !statusTextReadable(why))
            why = std::string(statusReasonInLog);
        parts.push_back(core::sprintf("%s 异常 %s", name, why));
    }
    // Outcomes exist, but none belongs to a current target, so the line reads as if nothing had
    // been translated yet.
    if (parts.empty())
        return waiting;
    return "目标语言状态：" + core::join(parts, " | ");
}

// A target without an outcome counts as not failing, so an empty board returns false.
bool TargetStatusBoard::anyTargetFailing(const LanguageState& languages) const
{
    std::lock_guard lock(m_mu);
    for (const auto& label : languages.targetsForSource(languages.sourceLanguage())) {
        auto it = m_targetStatuses.find(translate::normalizedLangKey(label));
        if (it != m_targetStatuses.end() && !it->second.success)
            return true;
    }
    return false;
}

void TargetStatusBoard::reset()
{
    std::lock_guard lock(m_mu);
    m_targetStatuses.clear();
}

} // namespace ui
