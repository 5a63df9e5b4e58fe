/*
 * Keeps the speaker language, the ticked targets and the recent order under one shared mutex,
 * while the script window language and the translation switch are atomics outside it. Readers copy
 * the state out under a shared lock, and the derived accessors filter such a copy with no lock
 * held. The mutex is not recursive, so code holding it must not call a method that locks it again.
 */
#include "internal/ui/translation/LanguageState.h"

#include <mutex>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

const std::set<std::string> defaultTargets { "英语", "泰语" };

} // namespace

LanguageState::LanguageState()
    : m_targetList(translate::supportedTargetLanguages())
    , m_speaker(defaultSpeakerLanguage)
    , m_selected(defaultTargets)
{
}

void LanguageState::load(const StringPreferenceStore* prefs)
{
    if (!prefs)
        return;
    const auto speakers = translate::supportedSourceLanguages();
    std::unique_lock lock(m_mu);
    // Defaults go in first, so a blank or unrecognised preference leaves them standing and a
    // second load keeps nothing from the first.
    m_speaker = std::string(defaultSpeakerLanguage);
    m_selected = defaultTargets;
    m_order.clear();

    std::string source(core::trimSpace(prefs->StringWithFallback(prefSourceLang, "")));
    if (!source.empty()) {
        std::string label = translate::canonicalLanguageLabel(source, speakers);
        if (!label.empty())
            m_speaker = label;
    }

    std::string targets(core::trimSpace(prefs->StringWithFallback(prefTargetLangs, "")));
    if (!targets.empty()) {
        std::set<std::string> chosen;
        for (const auto& piece : core::split(targets, "\n")) {
            std::string label = translate::canonicalLanguageLabel(core::trimSpace(piece), m_targetList);
            if (!label.empty())
                chosen.insert(label);
        }
        m_selected = chosen.empty() ? defaultTargets : chosen;
        // Runs only when a target preference was saved; otherwise the defaults stay without the
        // speaker until ensureSourceInTargets adds it.
        addTargetLanguageLocked(m_speaker);
    }
    lock.unlock();

    setTranslationEnabled(prefs->BoolWithFallback(prefTranslateEnabled, true));
}

std::string LanguageState::sourceLanguage() const
{
    std::shared_lock lock(m_mu);
    return m_speaker;
}

std::vector<std::string> LanguageState::selectedTargetLanguages() const
{
    std::shared_lock lock(m_mu);
    std::vector<std::string> out;
    // Walking the list instead of the set gives list order and leaves out a ticked label that the
    // list does not hold.
    for (const auto& label : m_targetList) {
        if (m_selected.contains(label))
            out.push_back(label);
    }
    return out;
}

std::vector<std::string> LanguageState::targetsForSource(std::string_view source) const
{
    const auto selected = selectedTargetLanguages();
    const std::string sourceKey = translate::normalizedLangKey(source);
    const bool keepSource = isScriptSourceWindowLanguage(source);
    std::set<std::string> taken;
    std::vector<std::string> out;
    for (const auto& entry : selected) {
        std::string label(core::trimSpace(entry));
        std::string key = translate::normalizedLangKey(label);
        // Labels are compared by normalised key, so of two spellings of one language the first in
        // list order wins.
        if (key.empty() || taken.contains(key))
            continue;
        // A source with an empty key excludes nothing. With 中文, 英语 and 泰语 ticked, source 中文 gives
        // 英语 and 泰语, or all three while 中文 has the script window.
        if (!sourceKey.empty() && key == sourceKey && !keepSource)
            continue;
        taken.insert(key);
        out.push_back(std::move(label));
    }
    return out;
}

bool LanguageState::isActiveTarget(std::string_view source, std::string_view language) const
{
    for (const auto& label : targetsForSource(source)) {
        if (translate::sameLanguage(label, language))
            return true;
    }
    return false;
}

std::string LanguageState::selectedTargetLabel(std::string_view language) const
{
    for (const auto& label : selectedTargetLanguages()) {
        if (translate::sameLanguage(label, language))
            return label;
    }
    return {};
}

bool LanguageState::isScriptSourceWindowLanguage(std::string_view language) const
{
    // The local pointer keeps the string alive if another thread stores a new one meanwhile. Null
    // (nothing stored yet) and an empty string both mean no such window.
    auto current = m_scriptSourceWindowLang.load();
    return current && !current->empty() && translate::sameLanguage(*current, language);
}

void LanguageState::setScriptSourceWindowLanguage(std::string_view language)
{
    m_scriptSourceWindowLang.store(std::make_shared<const std::string>(language));
}

std::string LanguageState::scriptSourceWindowLanguage() const
{
    auto current = m_scriptSourceWindowLang.load();
    return current ? *current : std::string();
}

std::string LanguageState::selectedTargetsLabelText() const
{
    const auto selected = selectedTargetLanguages();
    const std::string speaker = sourceLanguage();
    const bool keepSpeaker = isScriptSourceWindowLanguage(speaker);
    std::vector<std::string> shown;
    for (const auto& label : selected) {
        if (!keepSpeaker && translate::sameLanguage(label, speaker))
            continue;
        shown.push_back(label);
    }
    if (shown.empty())
        return "目前选择翻译语言：未选择";
    return "目前选择翻译语言：" + core::join(shown, "/");
}

std::vector<std::string> LanguageState::languageOrder() const
{
    std::shared_lock lock(m_mu);
    return m_order;
}

void LanguageState::setSourceLanguage(std::string_view label)
{
    std::unique_lock lock(m_mu);
    // The ticked set is left alone here; ensureSourceInTargets must follow for the new speaker to
    // be ticked.
    m_speaker = std::string(core::trimSpace(label));
}

void LanguageState::moveLanguageToFront(std::string_view label)
{
    std::string l(core::trimSpace(label));
    if (l.empty())
        return;
    std::unique_lock lock(m_mu);
    // The other entries keep their relative order: moving 泰语 in [英语, 泰语] gives [泰语, 英语].
    std::vector<std::string> order { l };
    for (auto& entry : m_order) {
        if (!translate::sameLanguage(entry, l))
            order.push_back(entry);
    }
    m_order = std::move(order);
}

// Rebuilds the selection from the added label plus the ticked labels found in the target list, so
// other ticked labels drop out. A blank label only does this pruning.
void LanguageState::addTargetLanguageLocked(std::string_view label)
{
    std::string l(core::trimSpace(label));
    std::string code(core::trimSpace(translate::NormalizeLanguage(l)));
    std::set<std::string> next;
    if (!l.empty()) {
        std::string chosen = l;
        if (!code.empty()) {
            for (const auto& entry : m_targetList) {
                // Takes the list's own spelling, because m_selected is searched by exact string;
                // without a match the trimmed label is kept.
                if (core::trimSpace(translate::NormalizeLanguage(entry)) == code) {
                    chosen = entry;
                    break;
                }
            }
        }
        next.insert(chosen);
    }
    for (const auto& entry : m_targetList) {
        if (m_selected.contains(entry))
            next.insert(entry);
    }
    m_selected = std::move(next);
}

void LanguageState::ensureSourceInTargets()
{
    // Read before the write lock is taken, since sourceLanguage locks m_mu itself.
    std::string speaker(core::trimSpace(sourceLanguage()));
    if (speaker.empty())
        return;
    std::unique_lock lock(m_mu);
    std::string mark = speaker;
    for (const auto& entry : m_targetList) {
        if (translate::sameLanguage(entry, speaker)) {
            mark = entry;
            break;
        }
    }
    m_selected.insert(mark);
    addTargetLanguageLocked(speaker);
}

void LanguageState::replaceSelection(const std::set<std::string>& labels)
{
    {
        std::unique_lock lock(m_mu);
        m_selected = labels;
        addTargetLanguageLocked(m_speaker);
    }
    // Called after the scope has released the write lock, or it would deadlock on m_mu.
    ensureSourceInTargets();
}

void LanguageState::saveTargetLanguages(StringPreferenceStore* prefs) const
{
    // Uses the same separator that load splits on.
    if (prefs)
        prefs->SetString(prefTargetLangs, core::join(selectedTargetLanguages(), "\n"));
}

} // namespace ui
