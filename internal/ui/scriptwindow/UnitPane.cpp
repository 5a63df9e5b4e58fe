/*
 * Builds the texts behind the script window's detail pane and edit dialog, and splits the pane's
 * height between list and detail. Preview and edit fields follow one precedence: a script cell
 * with text wins over a pre-translation of the same language, which shows only where the script's
 * cell is blank or the script lacks the language. Edits go from speechScriptEditFields through the
 * typed strings to speechScriptEdits, and saveSpeechScriptEdits sends each to the script or the
 * pre-translations by its `pre` flag.
 */
#include "internal/ui/scriptwindow/UnitPane.h"

#include <algorithm>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/script/SpeechScriptManager.h"

namespace ui {

namespace {

bool namesSame(std::string_view a, std::string_view b)
{
    return a == b || translate::sameLanguage(a, b);
}

std::string trimmedText(const speechscript::Unit& u, const std::string& lang)
{
    auto it = u.Text.find(lang);
    if (it == u.Text.end())
        return {};
    return std::string(core::trimSpace(it->second));
}

} // namespace

std::vector<std::string> ManagerTranslations::pretranslatedLangs() const
{
    return m_manager.pretranslatedLangs();
}

std::string ManagerTranslations::translation(std::int64_t unit, std::string_view lang) const
{
    return m_manager.translation(unit, lang);
}

void SpeechScriptDetailLayout::layout(const std::vector<toolkit::ObjectPtr>& objects, toolkit::Size size)
{
    if (objects.size() != 3 || !detail)
        return;
    const float w = size.width;
    // The width is set before the minimum height is read, because the height a wrapping text needs
    // depends on its width.
    detail->resize({ w, detail->size().height });
    const float d = detail->minSize().height;
    const float room = size.height - m_separator - 2 * m_padding;
    // With height 500, separator 1 and padding 4, room is 491 and the detail's cap 343.7: a detail
    // needing 400 gets 343.7 and the list 147.3, while one needing 100 gets 100 and the list 391.
    // The max with 0 covers a pane too small for separator and paddings.
    const float h = std::max(0.0F, std::min(d, DetailShare * room));
    const float listHeight = std::max(0.0F, size.height - h - m_separator - 2 * m_padding);
    objects[0]->move({ 0, 0 });
    objects[0]->resize({ w, listHeight });
    objects[1]->move({ 0, listHeight + m_padding });
    objects[1]->resize({ w, m_separator });
    objects[2]->move({ 0, size.height - h });
    objects[2]->resize({ w, h });
    // The detail keeps its full height even when the scroll around it is shorter, so the overflow
    // can be scrolled to; a short text is stretched to fill the view.
    detail->resize({ w, std::max(d, h) });
}

toolkit::Size SpeechScriptDetailLayout::minSize(const std::vector<toolkit::ObjectPtr>& objects)
{
    float w = 0;
    if (objects.size() == 3)
        w = std::max(objects[0]->minSize().width, objects[2]->minSize().width);
    return { w, MinHeight };
}

std::string speechScriptUnitPreview(const ScriptTranslationsPort& translations, const speechscript::Script& script,
    std::int64_t unit)
{
    if (unit < 0 || unit >= static_cast<std::int64_t>(script.Units.size()))
        return {};
    const auto& u = script.Units[static_cast<std::size_t>(unit)];
    std::string out = script.Label(unit);
    for (const auto& l : script.Langs) {
        auto t = trimmedText(u, l);
        if (!t.empty())
            out += "\n【" + l + "】" + t;
    }
    for (const auto& p : translations.pretranslatedLangs()) {
        bool filled = std::ranges::any_of(
            script.Langs, [&](const std::string& l) { return namesSame(l, p) && !trimmedText(u, l).empty(); });
        if (filled)
            continue;
        auto t = translations.translation(unit, p);
        out += "\n【" + p + "·提前翻译】" + (t.empty() ? std::string("（还没有提前翻好，现场用 AI 实时翻译）") : t);
    }
    return out;
}

std::string speechScriptUnitPreview(const SpeechScriptManager& manager, const speechscript::Script& script,
    std::int64_t unit)
{
    return speechScriptUnitPreview(ManagerTranslations(manager), script, unit);
}

std::vector<SpeechScriptEditField> speechScriptEditFields(const ScriptTranslationsPort& translations,
    const speechscript::Script& script, std::int64_t unit)
{
    std::vector<SpeechScriptEditField> fields;
    if (unit < 0 || unit >= static_cast<std::int64_t>(script.Units.size()))
        return fields;
    const auto& u = script.Units[static_cast<std::size_t>(unit)];
    const auto pre = translations.pretranslatedLangs();
    for (const auto& l : script.Langs) {
        auto t = trimmedText(u, l);
        auto p = std::ranges::find_if(pre, [&](const std::string& x) { return namesSame(x, l); });
        // A blank cell with no pre-translated match still gets an empty script field, so text can
        // be added. A pre-translation is keyed by *p, the name the port lists it under, while the
        // label keeps the script's spelling.
        if (!t.empty() || p == pre.end())
            fields.push_back({ .lang = l, .label = l, .text = t, .pre = false });
        else
            fields.push_back({ .lang = *p, .label = l + "（提前翻译）", .text = translations.translation(unit, *p), .pre = true });
    }
    for (const auto& p : pre) {
        if (std::ranges::any_of(script.Langs, [&](const std::string& l) { return namesSame(l, p); }))
            continue;
        fields.push_back({ .lang = p, .label = p + "（提前翻译）", .text = translations.translation(unit, p), .pre = true });
    }
    return fields;
}

std::vector<SpeechScriptEditField> speechScriptEditFields(const SpeechScriptManager& manager,
    const speechscript::Script& script, std::int64_t unit)
{
    return speechScriptEditFields(ManagerTranslations(manager), script, unit);
}

int speechScriptEditRows(std::size_t fields)
{
    return fields <= 4 ? 3 : 2;
}

float speechScriptEditHeight(std::size_t fields)
{
    const int rows = speechScriptEditRows(fields);
    // Three fields have 3 rows each and give 200 + 3 * 108 = 524. Five fields drop to 2 rows and
    // give 200 + 5 * 80 = 600, less than the 632 of four fields.
    return 200.0F + static_cast<float>(fields) * static_cast<float>(28 * rows + 24);
}

std::vector<SpeechScriptEdit> speechScriptEdits(const std::vector<SpeechScriptEditField>& fields,
    const std::vector<std::string>& typed)
{
    std::vector<SpeechScriptEdit> edits;
    for (std::size_t i = 0; i < fields.size() && i < typed.size(); ++i) {
        // Both sides are trimmed for the comparison only. Emptying a field that had text counts as
        // an edit and passes the empty text on.
        if (core::trimSpace(typed[i]) == core::trimSpace(fields[i].text))
            continue;
        edits.push_back({ .lang = fields[i].lang, .text = typed[i], .pre = fields[i].pre });
    }
    return edits;
}

void saveSpeechScriptEdits(SpeechScriptManager& manager, std::int64_t unit, const std::vector<SpeechScriptEdit>& edits)
{
    for (const auto& e : edits) {
        if (e.pre)
            manager.setPretranslation(unit, e.lang, e.text);
        else
            manager.setUnitText(unit, e.lang, e.text);
    }
}

} // namespace ui
