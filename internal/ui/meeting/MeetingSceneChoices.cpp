/*
 * Works out the scene window's choice list, lookups, limits and messages from the values passed
 * in, and keeps nothing between calls. A choice is stored as a key and shown as a label:
 * buildSceneOptions pairs the two, and the lookups go from key to label or from label to entry.
 * For a term generation, termGenerationLanguages picks the languages to ask for and
 * mergeGeneratedTerms folds the answer into the field's text. Names and descriptions are measured
 * in characters, not bytes, so a Chinese character counts as one.
 */
#include "internal/ui/meeting/MeetingSceneChoices.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/meetingdomain/Builtin.h"
#include "internal/meetingdomain/Generate.h"
#include "internal/meetingdomain/Terms.h"
#include "internal/translate/Languages.h"
#include "internal/ui/meeting/SceneKeys.h"

namespace ui {

namespace {

constexpr std::string_view generalKey = "general";
constexpr std::string_view customKey = "custom";

// The one language comparison handed to both the coverage and the merge, so a group counted as
// covering a language is also the group that new terms for it join.
bool same(std::string_view a, std::string_view b) { return translate::sameLanguage(a, b); }

} // namespace

std::vector<MeetingSceneOption> buildSceneOptions(const std::vector<billing::MeetingScene>& scenes, bool available,
    std::string_view selectionKey)
{
    std::vector<MeetingSceneOption> out;
    // The suffix tells a built-in domain from an account scene of the same name. It is part of the
    // label, so meetingSceneOptionByLabel finds the entry only with it.
    for (const auto& d : meetingdomain::builtinMeetingDomains())
        out.push_back({ d.Key == generalKey ? d.Label : d.Label + "（内置）", d.Key, std::nullopt });
    if (available) {
        // A scene with ID 7 gets the key "scene:7". The option holds its own copy of the scene, so
        // it does not depend on `scenes` afterwards.
        for (const auto& s : scenes)
            out.push_back({ s.Name, "scene:" + std::to_string(s.ID), s });
    }
    // While "custom" is the selection its entry has to stay: without it meetingSceneLabelForKey
    // finds no match and answers "通用".
    if (!available || core::trimSpace(selectionKey) == customKey)
        out.push_back({ "自定义", std::string(customKey), std::nullopt });
    return out;
}

std::string meetingSceneLabelForKey(const std::vector<MeetingSceneOption>& options, std::string_view selectionKey)
{
    // Only the selection is trimmed; the option keys are compared as built. The key of a scene
    // that is no longer in the list ends at the fallback label.
    const auto key = core::trimSpace(selectionKey);
    for (const auto& o : options)
        if (o.key == key)
            return o.label;
    return "通用";
}

// The pointer leads into `options` and lasts only as long as that vector is neither changed nor
// destroyed. When labels repeat, the earlier entry wins, which in a list from buildSceneOptions
// puts built-ins before account scenes.
const MeetingSceneOption* meetingSceneOptionByLabel(const std::vector<MeetingSceneOption>& options, std::string_view label)
{
    for (const auto& o : options)
        if (o.label == label)
            return &o;
    return nullptr;
}

std::string SceneTemplateChoices::keyFor(std::string_view label) const
{
    auto it = keys.find(label);
    return it == keys.end() ? std::string() : it->second;
}

SceneTemplateChoices sceneTemplateChoices()
{
    SceneTemplateChoices c;
    // Gets a label but no key, which is how keyFor comes to answer with the empty key for it.
    c.labels.emplace_back(NoTemplateLabel);
    for (const auto& d : meetingdomain::builtinMeetingDomains()) {
        if (d.Key == generalKey)
            continue;
        // These labels carry no "（内置）" suffix, so they are to be looked up with keyFor, not in the
        // list of buildSceneOptions.
        c.labels.push_back(d.Label);
        c.keys.emplace(d.Label, d.Key);
    }
    return c;
}

std::vector<meetingdomain::TermGroup> toTermGroups(const std::vector<billing::SceneTermGroup>& groups)
{
    std::vector<meetingdomain::TermGroup> out;
    out.reserve(groups.size());
    for (const auto& g : groups)
        out.push_back({ g.Lang, g.Terms });
    return out;
}

std::optional<std::string> cutSceneDescription(std::string_view text)
{
    // A text of exactly the limit is left alone. A longer one is cut between characters, so no
    // multi-byte character is split.
    if (core::utf8::runeCount(text) <= meetingdomain::MaxDescriptionRunes)
        return std::nullopt;
    return std::string(core::utf8::firstRunes(text, meetingdomain::MaxDescriptionRunes));
}

std::string sceneDescriptionCounterText(std::string_view description)
{
    return core::sprintf("%d / %d 字", core::utf8::runeCount(description), meetingdomain::MaxDescriptionRunes);
}

std::string newSceneNameProblem(std::string_view name)
{
    // Spaces around the name do not count: a name of spaces only is missing, and 40 characters
    // with a space on each side still pass, while 41 are refused.
    const auto n = core::trimSpace(name);
    if (n.empty())
        return std::string(scenetext::NameMissing);
    if (core::utf8::runeCount(n) > MaxSceneNameRunes)
        return scenetext::nameTooLong();
    return {};
}

// The same rule as newSceneNameProblem without the message; a change to one has to be made in the
// other.
bool sceneNameSavable(std::string_view name)
{
    const auto n = core::trimSpace(name);
    return !n.empty() && core::utf8::runeCount(n) <= MaxSceneNameRunes;
}

std::string termCoverageHintText(const std::vector<meetingdomain::TermGroup>& groups,
    const std::vector<std::string>& languages)
{
    // Both lines can appear at once, joined by a line break. With nothing missing and nothing
    // extra the hint is empty.
    const auto cov = meetingdomain::termLanguageCoverage(groups, languages, same);
    std::vector<std::string> lines;
    if (!cov.missing.empty())
        lines.push_back("已勾选、但还没有术语的语言：" + core::join(cov.missing, "、") + "。点「根据场景生成术语」只会补这些语言。");
    if (!cov.extra.empty())
        lines.push_back("当前没有勾选的语言：" + core::join(cov.extra, "、")
            + "。这些术语保留着，但不会发给识别和翻译；不需要的话可以自己删掉。");
    return core::join(lines, "\n");
}

std::vector<std::string> termGenerationLanguages(const std::vector<meetingdomain::TermGroup>& groups,
    const std::vector<std::string>& languages)
{
    // With Chinese and English selected and terms for Chinese only, just English is asked for;
    // once both have terms, both are asked for again.
    auto missing = meetingdomain::termLanguageCoverage(groups, languages, same).missing;
    return missing.empty() ? languages : missing;
}

std::string mergeGeneratedTerms(std::string_view fieldText, const std::vector<meetingdomain::TermGroup>& generated)
{
    return meetingdomain::FormatTermGroups(
        meetingdomain::MergeTermGroups(meetingdomain::ParseTermGroups(fieldText), generated, same));
}

std::string generatedTermsText(const std::vector<meetingdomain::TermGroup>& generated)
{
    std::vector<std::string> langs;
    std::size_t total = 0;
    for (const auto& g : generated) {
        langs.push_back(g.Lang);
        total += g.Terms.size();
    }
    return core::sprintf("已为%s生成 %d 个术语，请检查、删改后点「应用」。", core::join(langs, "、"), total);
}

std::string generationFailedText(const core::Error& err)
{
    return "生成失败：" + err.message() + "。可以直接在下面手动填写术语。";
}

SceneQuota sceneQuota(std::size_t scenes, int limit)
{
    // A negative limit becomes 0 before the cast; cast directly, -1 would turn into a huge number
    // and allow creation. The test below also keeps m - scenes from wrapping: 4 scenes of 6 leave
    // 2, and 6 of 6 refuse.
    const auto m = static_cast<std::size_t>(limit < 0 ? 0 : limit);
    if (scenes < m)
        return { true, core::sprintf("已有 %d 个场景，还能再建 %d 个。", scenes, m - scenes) };
    return { false, core::sprintf("已有 %d 个场景（最多 %d 个），删掉一个才能再建。", scenes, m) };
}

std::string generateTermsLogLine(std::string_view model, const std::vector<std::string>& languages, std::size_t groups,
    const core::Error& err)
{
    return core::sprintf("meeting_scene_generate_terms model=%q langs=%v groups=%d err=%v", model, languages, groups, err);
}

namespace scenetext {

std::string termsCaption()
{
    return core::sprintf("本场景术语（按语言分段，每种语言最多 %d 个；尽量写讲者口头会说的短词，每个不超过 %d 个字或 %d 个单词）",
        meetingdomain::MaxTermsPerLanguage, 30, 10);
}
std::string currentLabel(std::string_view label) { return "当前生效：" + std::string(label); }
std::string nameTooLong() { return core::sprintf("场景名称最多 %d 个字。", MaxSceneNameRunes); }
std::string applyNameProblem() { return core::sprintf("请填写场景名称（最多 %d 个字）。", MaxSceneNameRunes); }
std::string confirmDelete(std::string_view name) { return core::sprintf("确定删除「%s」", name); }
std::string switchedStatus(std::string_view label)
{
    return core::sprintf("状态：会议场景已切换为「%s」，识别和翻译已同步生效", label);
}
std::string deletedStatus(std::string_view name) { return core::sprintf("状态：已删除会议场景「%s」", name); }
// The three failures of an operator's action pass through meetingSceneErrorText, whereas
// generationFailedText and contextLoadFailed show the error's own message.
std::string createFailed(const core::Error& err) { return "创建失败：" + meetingSceneErrorText(err); }
std::string saveFailed(const core::Error& err) { return "保存失败：" + meetingSceneErrorText(err); }
std::string deleteFailed(const core::Error& err) { return "删除失败：" + meetingSceneErrorText(err); }
std::string contextLoadFailed(const core::Error& err)
{
    return "场景术语加载失败：" + err.message() + "。识别和翻译暂时用不上这个场景的术语，点「应用」可以再加载一次。";
}

} // namespace scenetext

} // namespace ui
