/*
 * Turns the console's state into labels and option lists, and the picked options back into scene
 * ids and save flags. The functions keep no state and touch no widgets. Options are recognised
 * again by how their text begins, so the functions that write them and those that read them must
 * change together. The rest filters term rows, finds language labels and checks a new term before
 * it is saved.
 */
#include "internal/ui/meeting/MeetingAIPanelTexts.h"

#include <algorithm>
#include <array>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/translate/Languages.h"
#include "internal/ui/meeting/SceneKeys.h"

namespace ui {

namespace {

// The size is written out and has to grow with the list: a label too many does not compile, one
// too few leaves an empty label at the end.
constexpr std::array<std::string_view, 15> fixedLangLabels { "中文", "粤语", "英语", "俄语", "泰语", "韩语", "日语", "印尼语",
    "越南语", "德语", "法语", "阿拉伯语", "马来语", "缅甸语", "柬埔寨语" };

// Both prefixes are written into an option and later looked for at its start, so rewording one
// here keeps the two sides in step.
constexpr std::string_view hotwordsCurrentPrefix = "存到当前场景";
constexpr std::string_view termCurrentPrefix = "当前场景";

} // namespace

std::string meetingAIHeaderText(std::string_view sceneLabel, std::string_view speaker, const std::vector<std::string>& targets)
{
    const std::string to = targets.empty() ? std::string("（未选翻译语言）") : core::join(targets, "、");
    return core::sprintf("会议场景：%s\u3000|\u3000%s → %s", sceneLabel, speaker, to);
}

std::string fragmentCheckText(const meetingai::CorrectionFragment& f)
{
    // With nothing misheard the speaker's word was left out, so the text speaks of adding it
    // instead of showing an empty left side.
    if (f.Misheard.empty())
        return core::sprintf("补上「%s」", f.Correct);
    return core::sprintf("「%s」→「%s」", f.Misheard, f.Correct);
}

bool fragmentSelectable(const meetingai::CorrectionFragment& f) { return !core::blank(f.Correct); }

std::vector<std::string> hotwordKeepOptions(std::int64_t userSceneID, std::string_view sceneLabel)
{
    std::vector<std::string> out;
    // Placed first because the console preselects the first option. Without an account scene the
    // general option takes that place.
    if (userSceneID > 0)
        out.push_back(std::string(hotwordsCurrentPrefix) + "（" + std::string(sceneLabel) + "）");
    out.emplace_back("存到通用（所有场景都用）");
    out.emplace_back("不存热词（只记录这次修正）");
    return out;
}

HotwordSaveChoice hotwordSaveChoice(std::string_view keepOption, std::int64_t comparedSceneID)
{
    // The scene label inside the option varies, so just the beginning is tested. With scene 7
    // compared, the current-scene option gives save and 7, the general one save and 0, and the
    // last one no save and 0.
    return { .saveHotwords = !keepOption.starts_with("不存"),
        .sceneID = keepOption.starts_with(hotwordsCurrentPrefix) ? comparedSceneID : 0 };
}

std::string translationRowText(const MeetingAITranslation& t) { return t.Translated + "\u3000←\u3000" + t.Source; }

std::int64_t currentUserSceneID(std::string_view selectionKey, const std::vector<billing::MeetingScene>& scenes)
{
    auto id = parseMeetingSceneKey(selectionKey);
    if (!id || *id <= 0)
        return 0;
    // A selection can name a scene that is not in the account's list: key id 7 with scenes 3 and 5
    // gives 0, which means general.
    const bool listed = std::ranges::any_of(scenes, [&](const billing::MeetingScene& s) { return s.ID == *id; });
    return listed ? *id : 0;
}

MeetingTermRows meetingTermRows(std::string_view search, const std::vector<billing::Terminology>& terms,
    const std::optional<std::vector<std::string>>& sceneLines)
{
    const auto trimmed = core::trimSpace(search);
    const std::string q = core::toLower(trimmed);
    // Both sides are lowered, so case does not matter, and an empty search matches every text.
    auto matches = [&q](std::string_view text) { return q.empty() || core::toLower(text).find(q) != std::string::npos; };
    MeetingTermRows out;
    for (const auto& t : terms) {
        if (matches(t.SourceTerm) || matches(t.TargetTerm))
            out.rows.push_back({ t, {} });
    }
    if (sceneLines) {
        for (const auto& line : *sceneLines) {
            // Scene lines follow the account's terms. Such a row carries the line and an empty
            // term, the reverse of the rows above.
            if (matches(line))
                out.rows.push_back({ {}, line });
        }
    }
    // Set whether or not rows were found; it tells an empty list from a search without a match.
    out.emptyText = q.empty() ? std::string("还没有术语。在下面添加，或者在识别纠错、翻译纠错里选中文字定义。")
                              : "没有找到包含「" + std::string(trimmed) + "」的术语。";
    return out;
}

std::string meetingLangLabel(std::string_view language, const std::vector<std::string>& preferred)
{
    std::vector<std::string> labels = preferred;
    labels.insert(labels.end(), fixedLangLabels.begin(), fixedLangLabels.end());
    auto label = translate::canonicalLanguageLabel(language, labels);
    // A language without a known label is shown as it was given.
    return label.empty() ? std::string(language) : label;
}

std::string meetingTermRowText(const billing::Terminology& t)
{
    return core::sprintf("%s → %s（%s→%s）· %s", t.SourceTerm, t.TargetTerm, meetingLangLabel(t.SourceLanguage, {}),
        meetingLangLabel(t.TargetLanguage, {}), t.SceneID != 0 ? "本场景" : "通用");
}

std::string meetingTermsSignature(std::string_view sceneLabel, std::size_t termCount,
    const std::optional<std::vector<std::string>>& sceneLines)
{
    // Scene 周会 with 4 terms gives 周会|4 without a scene view, 周会|4|0 with an empty one, and
    // 周会|4|2|A with two lines of which the first is A.
    std::string sig = std::string(sceneLabel) + "|" + std::to_string(termCount);
    if (sceneLines) {
        sig += "|" + std::to_string(sceneLines->size());
        if (!sceneLines->empty())
            sig += "|" + sceneLines->front();
    }
    return sig;
}

std::vector<std::string> termKeepOptions(std::int64_t userSceneID, std::string_view sceneLabel)
{
    std::vector<std::string> out;
    if (userSceneID > 0)
        out.push_back(std::string(termCurrentPrefix) + "（" + std::string(sceneLabel) + "）");
    out.emplace_back("通用（所有场景都用）");
    return out;
}

std::string termKeepChoice(std::string_view current, const std::vector<std::string>& options)
{
    if (options.empty())
        return {};
    const auto want = core::toLower(current);
    for (const auto& o : options) {
        // Returns the option's own spelling. A choice that is no longer offered, such as the label
        // of the scene before, falls back to the first option.
        if (!current.empty() && core::toLower(o) == want)
            return o;
    }
    return options.front();
}

NewMeetingTerm newMeetingTerm(std::string_view source, std::string_view target, std::string_view sourceLabel,
    std::string_view targetLabel, std::string_view keepChoice, std::int64_t userSceneID)
{
    const auto s = core::trimSpace(source);
    const auto t = core::trimSpace(target);
    if (s.empty() || t.empty())
        return { std::nullopt, "源词和译词都要填。" };
    const auto from = translate::NormalizeLanguage(sourceLabel);
    const auto to = translate::NormalizeLanguage(targetLabel);
    // The normalised values are compared, so two different labels for one language are refused as
    // well.
    if (from.empty() || to.empty() || from == to)
        return { std::nullopt, "请选择不同的源语言和译文语言。" };
    billing::Terminology term;
    // Any choice without the prefix makes a general term, with scene 0.
    term.SceneID = keepChoice.starts_with(termCurrentPrefix) ? userSceneID : 0;
    term.SourceLanguage = from;
    term.TargetLanguage = to;
    term.SourceTerm = std::string(s);
    term.TargetTerm = std::string(t);
    // Nothing is stored here: the message is prepared for the caller together with the term.
    return { term, core::sprintf("已保存「%s → %s」，下一句翻译起必须这样译。", s, t) };
}

} // namespace ui
