/*
 * Works out which languages an import card lists and which boxes start ticked, and answers a few
 * questions about script files. speechScriptImportDefaults builds the starting choice from the
 * script, the main window and an earlier choice. importSourceLanguage and importTargetOptions are
 * then reapplied as ticks change, so both phases follow the same rules. Nothing here keeps state:
 * the lists come in as arguments and go out as new values.
 */
#include "internal/ui/scriptwindow/ImportLanguages.h"

#include <algorithm>
#include <filesystem>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/script/SpeechScriptManager.h"

namespace ui {

namespace {

// The first spelling added wins: a later label or code for the same language is dropped. Blank
// text is skipped, but text that passes is stored untrimmed.
void addUniquely(std::vector<std::string>& list, const std::string& lang)
{
    if (core::trimSpace(lang).empty() || listHasLanguage(list, lang))
        return;
    list.push_back(lang);
}

// Turns a path into a comparison key by text alone, without asking the file system, so links are
// not resolved. "/a/x/../B.docx" becomes "/a/b.docx". The size test keeps the root "/" from being
// stripped to nothing.
std::string cleanedPath(std::string_view path)
{
    auto p = std::filesystem::path(std::string(path)).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return core::toLower(p);
}

} // namespace

bool listHasLanguage(const std::vector<std::string>& list, std::string_view lang)
{
    return std::ranges::any_of(list, [&](const std::string& l) { return translate::sameLanguage(l, lang); });
}

bool languageInScript(const speechscript::Script& script, std::string_view lang)
{
    return std::ranges::any_of(
        script.Langs, [&](const std::string& l) { return l == lang || translate::sameLanguage(l, lang); });
}

// Order and spelling both come from `list`; a wanted language that `list` lacks drops out.
std::vector<std::string> orderedLike(const std::vector<std::string>& list, const std::vector<std::string>& wanted)
{
    std::vector<std::string> out;
    for (const auto& l : list) {
        if (listHasLanguage(wanted, l))
            out.push_back(l);
    }
    return out;
}

std::vector<std::string> withoutLanguage(const std::vector<std::string>& list, std::string_view lang)
{
    std::vector<std::string> out;
    for (const auto& l : list) {
        if (!translate::sameLanguage(l, lang))
            out.push_back(l);
    }
    return out;
}

std::string importSourceLanguage(const std::vector<std::string>& spoken, const std::string& source)
{
    if (spoken.empty() || listHasLanguage(spoken, source))
        return source;
    return spoken.front();
}

std::vector<std::string> importTargetOptions(const std::vector<std::string>& options,
    const std::vector<std::string>& spoken, const std::string& source)
{
    if (spoken.size() > 1)
        return options;
    return withoutLanguage(options, source);
}

SpeechScriptImportChoice speechScriptImportDefaults(const speechscript::Script& script, const std::string& source,
    const std::vector<std::string>& targets, const std::vector<std::string>& spoken)
{
    SpeechScriptImportChoice c;
    for (const auto& l : script.Langs)
        addUniquely(c.spokenOptions, l);
    for (const auto& l : script.Spoken)
        addUniquely(c.spokenOptions, l);
    // Added after the script's own languages, so the script's spelling is kept when both name the
    // same language.
    addUniquely(c.spokenOptions, source);

    // The first rule that applies wins: the earlier choice, the script's own spoken list, the main
    // window's language if the script has it or has no languages, and last the script's first
    // language.
    if (!spoken.empty())
        c.spoken = spoken;
    else if (!script.Spoken.empty())
        c.spoken = script.Spoken;
    else if (script.Langs.empty() || listHasLanguage(script.Langs, source))
        c.spoken = { source };
    else
        c.spoken = { script.Langs.front() };
    // A spoken language without an option would vanish at the next tick, because
    // SpeechScriptImportState filters its ticks through these options.
    for (const auto& l : c.spoken)
        addUniquely(c.spokenOptions, l);

    for (const auto& l : script.Langs)
        addUniquely(c.targetOptions, l);
    for (const auto& l : targets)
        addUniquely(c.targetOptions, l);
    addUniquely(c.targetOptions, source);

    c.targets = targets;
    // With source Chinese and a script holding just English, English becomes the speaker language
    // and Chinese is ticked as a target.
    if (!translate::sameLanguage(importSourceLanguage(c.spoken, source), source))
        addUniquely(c.targets, source);
    return c;
}

std::string scriptBaseName(std::string_view path)
{
    auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool offersManuscriptCheck(SpeechScriptImportMode mode, bool canPickFile, std::string_view path)
{
    if (mode == SpeechScriptImportMode::Languages || !canPickFile)
        return false;
    // Searching the bare file name keeps a dot in a folder from counting: "v1.2/notes" has no
    // extension, while "v1.2/notes.TXT" gives ".txt".
    auto name = scriptBaseName(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    auto ext = core::toLowerAscii(std::string_view(name).substr(dot));
    return ext == ".txt" || ext == ".md";
}

bool sameScriptPath(std::string_view a, std::string_view b)
{
    return cleanedPath(a) == cleanedPath(b);
}

std::vector<std::string> importCurrentSpoken(const SpeechScriptManager& manager, const speechscript::Script& script,
    SpeechScriptImportMode mode)
{
    switch (mode) {
    case SpeechScriptImportMode::Languages:
        return manager.spoken();
    case SpeechScriptImportMode::Import: {
        auto loaded = manager.script();
        if (loaded && sameScriptPath(loaded->Path, script.Path))
            return manager.spoken();
        return {};
    }
    case SpeechScriptImportMode::Append:
        break;
    }
    return {};
}

} // namespace ui
