// Script units on the audience display: a push makes a unit a new cue with
// the script's own translations; a unit pushed before the speaker finished
// it is revealed a little ahead of the speaker, and in full when the speaker
// moves on or goes quiet.
#include <algorithm>
#include <cmath>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Normalize.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/textfix/TextClasses.h"
#include "internal/translate/Languages.h"
#include "internal/ui/runtime/Trimmed.h"
#include "internal/ui/script/ScriptUnitText.h"
#include "internal/ui/script/SpeechScriptManager.h"

namespace ui {

using speechscript::TrackMatch;
using speechscript::Tracker;
using namespace std::chrono_literals;

namespace {

bool keptRune(char32_t r) { return core::isLetter(r) || core::isDecimalDigit(r) || core::isMark(r); }

} // namespace

// ---- the pure parts ----

int revealCut(std::u32string_view runes, double fraction)
{
    const int len = static_cast<int>(runes.size());
    if (fraction >= 1 || len == 0)
        return len;
    const double f = std::max(0.0, fraction);
    int kept = 0;
    for (char32_t r : runes)
        kept += keptRune(r);
    int cut = 0;
    if (kept == 0) {
        cut = static_cast<int>(std::ceil(f * len));
    } else {
        const int k = static_cast<int>(std::ceil(kept * f));
        int seen = 0;
        while (cut < len && seen < k) {
            seen += keptRune(runes[cut]);
            ++cut;
        }
    }
    if (cut >= len)
        return len;
    const bool cjk = core::mostlyCJK(core::utf8::fromRunes(runes));
    const int reach = std::min(len, cut + (cjk ? 3 : 15));
    for (int j = cut; j < reach; ++j) {
        if (core::isSpace(runes[j]))
            return j;
        if (core::isPunct(runes[j]))
            return j + 1;
    }
    if (cjk)
        return cut;
    for (int j = cut - 1; j >= 0; --j) {
        if (core::isSpace(runes[j]))
            return j + 1;
    }
    return cut;
}

double followLeadFor(std::string_view source)
{
    const int m = speechscript::NormLen(source);
    if (m == 0)
        return 0.2;
    return std::min(0.2, (core::mostlyCJK(source) ? 6.0 : 18.0) / m);
}

std::string withScriptSourceSpace(std::string_view previous, std::string_view text)
{
    if (previous.empty() || text.empty())
        return std::string(text);
    const std::u32string prev = core::utf8::runes(previous);
    const std::u32string next = core::utf8::runes(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    if (prev.empty() || next.empty())
        return std::string(text);
    const char32_t last = prev.back(), first = next.front();
    static const std::u32string closers = U".,;:!?…\"'”’»)]}؟،؛۔।॥";
    // The pieces of one revealed CJK sentence join without a gap, although
    // recognised chunks of those scripts are spaced.
    if (textfix::isCJKScriptRune(last) && textfix::isCJKScriptRune(first))
        return std::string(text);
    if (textfix::needsRecognizedChunkSpace(last, first)
        || (closers.find(last) != std::u32string::npos && core::isLetter(first) && !textfix::isCJKScriptRune(first)))
        return " " + std::string(text);
    return std::string(text);
}

bool SpeechScriptManager::FollowUnit::complete() const
{
    if (srcShown < static_cast<int>(source.size()))
        return false;
    return std::ranges::all_of(trans, [&](const auto& kv) {
        auto it = shown.find(kv.first);
        return it != shown.end() && it->second >= static_cast<int>(kv.second.size());
    });
}

std::optional<SpeechScriptReveal> SpeechScriptManager::FollowUnit::advanceLocked(double x)
{
    frac = std::max(frac, x);
    const double a = frac >= 1 ? 1.0 : std::min(1.0, frac + lead);
    SpeechScriptReveal step { .uid = uid };
    bool grew = false;
    if (const int cut = revealCut(source, a); cut > srcShown) {
        step.sourceMore = core::utf8::fromRunes(std::u32string_view(source).substr(srcShown, cut - srcShown));
        srcShown = cut;
        grew = true;
    }
    for (const auto& [lang, runes] : trans) {
        const int d = revealCut(runes, a);
        int& count = shown[lang];
        if (d > count) {
            count = d;
            step.translations[lang] = core::utf8::fromRunes(std::u32string_view(runes).substr(0, d));
            grew = true;
        }
    }
    if (!grew)
        return std::nullopt;
    return step;
}

// ---- pushes ----

std::string SpeechScriptManager::translationLocked(std::int64_t unit, std::string_view lang) const
{
    if (!m_script || unit < 0 || unit >= static_cast<std::int64_t>(m_script->Units.size()))
        return {};
    const auto& u = m_script->Units[static_cast<std::size_t>(unit)];
    if (const std::string col = scriptLabelLocked(lang); !col.empty()) {
        const std::string_view text = core::trimSpace(scriptUnitText(u, col));
        if (!text.empty())
            return std::string(text);
    }
    for (const auto& [l, list] : m_pre) {
        if (translate::sameLanguage(l, lang) && unit < static_cast<std::int64_t>(list.size()))
            return std::string(core::trimSpace(list[static_cast<std::size_t>(unit)]));
    }
    return {};
}

core::Result<SpeechScriptPush> SpeechScriptManager::pushLocked(std::int64_t unit, bool operatorPush,
    std::string_view lang)
{
    if (!m_script || unit < 0 || unit >= static_cast<std::int64_t>(m_script->Units.size()))
        return std::unexpected(core::Error("没有这一段"));
    auto tracker = trackerLocked();
    if (!tracker) {
        const std::string speaker = m_host ? m_host->speakerLanguage() : std::string();
        return std::unexpected(
            core::Error(core::sprintf("讲稿里没有当前识别语言（%s）这一列，请先切换识别语言", speaker)));
    }
    const auto& u = m_script->Units[static_cast<std::size_t>(unit)];
    const auto spoken = spokenLocked();
    std::string srcLang = tracker->Lang();
    if (!operatorPush && !lang.empty() && m_enabled && spoken.size() > 1) {
        if (const std::string col = scriptLabelLocked(lang); !col.empty() && !blank(scriptUnitText(u, col)))
            srcLang = col;
    }
    std::string text = scriptUnitText(u, srcLang);
    if (blank(text)) {
        std::vector<std::string> order = spoken;
        order.insert(order.end(), m_script->Langs.begin(), m_script->Langs.end());
        for (const auto& l : order) {
            const std::string col = scriptLabelLocked(l);
            if (!col.empty() && !blank(scriptUnitText(u, col))) {
                srcLang = col;
                text = scriptUnitText(u, col);
                break;
            }
        }
    }
    SpeechScriptPush push { .unit = unit, .source = speechscript::WithSentenceEnd(text, srcLang) };
    const std::string speaker = m_host->speakerLanguage();
    if (m_host) {
        for (const auto& target : m_host->targets()) {
            if (translate::sameLanguage(target, speaker) && !sourceWindowLocked(target))
                continue;
            if (std::string t = translationLocked(unit, target); !t.empty())
                push.translations[target] = std::move(t);
        }
    }
    push.frac = 1;
    const int u32 = static_cast<int>(unit);
    if (operatorPush) {
        tracker->MarkShown(u32);
        shownElsewhereLocked(tracker.get(), { u32 });
    } else {
        shownElsewhereLocked(nullptr, { u32 });
    }
    return push;
}

void SpeechScriptManager::showPushes(const std::vector<SpeechScriptPush>& pushes)
{
    if (pushes.empty())
        return;
    for (const auto& p : pushes) {
        std::string source;
        std::map<std::string, std::string> translations;
        FollowUnit unit;
        bool progressive = false;
        {
            std::lock_guard g(m_mu);
            if (m_closed)
                return;
            finishActiveLocked();
            m_lastShown = p.unit;
            unit.unit = p.unit;
            unit.source = core::utf8::runes(p.source);
            for (const auto& [lang, text] : p.translations)
                unit.trans[lang] = core::utf8::runes(text);
            unit.lead = followLeadFor(p.source);
            progressive = m_followSpeech && p.frac < 1;
            if (progressive) {
                unit.advanceLocked(p.frac);
                source = core::utf8::fromRunes(std::u32string_view(unit.source).substr(0, unit.srcShown));
                for (const auto& [lang, count] : unit.shown) {
                    if (count > 0)
                        translations[lang] = core::utf8::fromRunes(std::u32string_view(unit.trans[lang]).substr(0, count));
                }
            } else {
                source = p.source;
                translations = p.translations;
            }
        }
        // The previous unit's last step reaches the display before the new cue.
        flushReveals();
        if (!m_host)
            continue;
        const std::uint64_t uid = m_host->pushUnit(source, translations);
        if (progressive && !unit.complete()) {
            unit.uid = uid;
            std::lock_guard g(m_mu);
            m_active = std::move(unit);
            scheduleFollowIdleLocked();
        }
    }
    if (missingPretranslations())
        ensurePretranslationsAfterPush();
    changed(false);
}

core::Result<> SpeechScriptManager::push(std::int64_t unit)
{
    SpeechScriptPush push;
    {
        std::lock_guard g(m_mu);
        if (m_host) {
            if (std::string why = m_host->displayBlock(); !why.empty())
                return std::unexpected(core::Error(std::move(why)));
        }
        auto r = pushLocked(unit, true, {});
        if (!r)
            return std::unexpected(r.error());
        push = std::move(*r);
    }
    showPushes({ push });
    return {};
}

core::Result<> SpeechScriptManager::pushNext()
{
    std::int64_t next = -1;
    {
        std::lock_guard g(m_mu);
        auto tracker = trackerLocked();
        if (tracker && m_script) {
            next = nextUnshownLocked(*tracker);
            if (next == static_cast<std::int64_t>(m_script->Units.size()))
                return std::unexpected(core::Error("讲稿已经全部显示完了"));
        }
    }
    return push(next);
}

std::int64_t SpeechScriptManager::position() const
{
    std::lock_guard g(m_mu);
    auto tracker = const_cast<SpeechScriptManager&>(*this).trackerLocked();
    return tracker ? tracker->Position() : -1;
}

bool SpeechScriptManager::done(std::int64_t unit) const
{
    std::lock_guard g(m_mu);
    auto tracker = const_cast<SpeechScriptManager&>(*this).trackerLocked();
    return tracker && unit >= 0 && unit <= INT32_MAX && tracker->Done(static_cast<int>(unit));
}

void SpeechScriptManager::setPosition(std::int64_t unit)
{
    {
        std::lock_guard g(m_mu);
        if (m_script && unit >= 0 && unit <= INT32_MAX) {
            for (const auto& lang : m_script->Langs) {
                if (auto t = trackerForLocked(lang))
                    t->SetPosition(static_cast<int>(unit));
            }
        }
    }
    changed(false);
}

void SpeechScriptManager::setFollowSpeech(bool on)
{
    std::lock_guard g(m_mu);
    m_followSpeech = on;
}

int SpeechScriptManager::nextUnshownLocked(const Tracker& tracker) const
{
    const int count = m_script ? static_cast<int>(m_script->Units.size()) : 0;
    int u = std::max(0, tracker.Position());
    while (u < count && tracker.Done(u))
        ++u;
    return std::min(u, count);
}

// ---- reveals ----

void SpeechScriptManager::followProgressLocked(const Tracker& tracker, const TrackMatch& m, std::string_view text,
    const std::vector<int>& completed)
{
    if (!m_active)
        return;
    FollowUnit& a = *m_active;
    const int unit = static_cast<int>(a.unit);
    double p = -1;
    if (std::ranges::find(completed, unit) != completed.end()) {
        p = 1;
    } else if (m.ok) {
        const auto [first, last] = tracker.Units(m);
        if (first < 0) {
            p = -1;
        } else if (first > unit || last > unit) {
            p = 1;
        } else if (last == unit) {
            const auto [s, e] = tracker.UnitRange(unit);
            p = e > s ? static_cast<double>(std::min(e, m.end) - s) / (e - s) : -1;
        }
    } else if (auto [ok, v] = tracker.UnitProgress(text, unit, a.frac); ok) {
        p = v;
    }
    if (p < 0)
        return;
    if (auto step = a.advanceLocked(p))
        m_revealQueue.push_back(std::move(*step));
    if (a.complete())
        m_active.reset();
    else
        scheduleFollowIdleLocked();
}

void SpeechScriptManager::finishActiveLocked()
{
    if (!m_active)
        return;
    if (auto step = m_active->advanceLocked(1))
        m_revealQueue.push_back(std::move(*step));
    m_active.reset();
}

void SpeechScriptManager::scheduleFollowIdleLocked()
{
    if (!m_active || !m_host || m_closed)
        return;
    const std::int64_t gen = ++m_revealGen;
    m_active->gen = gen;
    const core::Duration wait = m_active->frac < 0.7 ? core::Duration(15s) : core::Duration(4s);
    // Earlier timers stay armed; the generation makes them harmless.
    std::weak_ptr<SpeechScriptManager> weak = weak_from_this();
    m_services.clock->after(wait, [weak, gen] {
        if (auto self = weak.lock())
            self->followIdleFired(gen);
    });
}

void SpeechScriptManager::followIdleFired(std::int64_t gen)
{
    {
        std::lock_guard g(m_mu);
        if (m_closed || !m_active || m_active->gen != gen)
            return;
    }
    std::weak_ptr<SpeechScriptManager> weak = weak_from_this();
    m_host->post("speech_script_follow_idle", [weak, gen] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard g(self->m_mu);
            if (self->m_closed)
                return;
            if (self->m_active && self->m_active->gen == gen)
                self->finishActiveLocked();
        }
        self->flushReveals();
    });
}

void SpeechScriptManager::flushReveals()
{
    std::vector<SpeechScriptReveal> steps;
    {
        std::lock_guard g(m_mu);
        steps.swap(m_revealQueue);
        if (m_closed)
            return;
        if (displayBlockedLocked()) {
            // Nothing may be projected: the unit is not shown any further.
            m_active.reset();
            return;
        }
        if (!m_host)
            return;
    }
    for (const auto& step : steps) {
        if (!step.sourceMore.empty())
            m_host->appendSource(step.sourceMore);
        for (const auto& [lang, text] : step.translations)
            m_host->applyOverride(lang, step.uid, text, false);
    }
}

void SpeechScriptManager::resetFollowLocked()
{
    m_lastPushed = -1;
    m_lastPushedAt.reset();
    m_lostSincePush = false;
}

bool SpeechScriptManager::displayBlockedLocked() const
{
    return m_host && !m_host->displayBlock().empty();
}

} // namespace ui
