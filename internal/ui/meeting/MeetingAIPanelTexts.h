#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/meetingai/TermRecords.h"
#include "internal/ui/meeting/MeetingAIHistory.h"

// What the meeting AI console shows and decides without its widgets: the
// header, the row and check-box texts, the keeping choices, the term rows
// of a search and the checks of a new term. Pure functions, any thread.
namespace ui {

inline constexpr std::string_view MeetingAIPanelTitle = "会议 AI 控制台";
inline constexpr std::string_view NoCorrectionFoundText
    = "没有找到改动的词（只改标点、空格不算；一次改动超过 60 个字的整句重写也不算）。";

// "会议场景：…　|　speaker → targets" (ideographic spaces around "|").
std::string meetingAIHeaderText(std::string_view sceneLabel, std::string_view speaker, const std::vector<std::string>& targets);

// The check box of one found fragment.
std::string fragmentCheckText(const meetingai::CorrectionFragment& fragment);
// Whether a fragment's box can be ticked (and starts ticked).
bool fragmentSelectable(const meetingai::CorrectionFragment& fragment);

// Where the hot words of a recognition correction go; the account scene
// comes first only while one is selected.
std::vector<std::string> hotwordKeepOptions(std::int64_t userSceneID, std::string_view sceneLabel);
struct HotwordSaveChoice {
    bool saveHotwords = false;
    std::int64_t sceneID = 0;
};
// The choice behind a keeping option, with the scene fixed at the comparison.
HotwordSaveChoice hotwordSaveChoice(std::string_view keepOption, std::int64_t comparedSceneID);

// One row of the translation list: the translation, then its source.
std::string translationRowText(const MeetingAITranslation& t);

// The selected account scene's id when the selection key names one the
// synced list still holds; else 0.
std::int64_t currentUserSceneID(std::string_view selectionKey, const std::vector<billing::MeetingScene>& scenes);

// --- the terms tab ---

// A row of the terms list: a term, or (sceneText set) a grey line of the
// meeting scene's own terms.
struct MeetingTermItem {
    billing::Terminology term;
    std::string sceneText;
};

struct MeetingTermRows {
    std::vector<MeetingTermItem> rows;
    std::string emptyText;
};

// The rows a search shows: the matching terms, then the matching scene lines.
MeetingTermRows meetingTermRows(std::string_view search, const std::vector<billing::Terminology>& terms,
    const std::optional<std::vector<std::string>>& sceneLines);

// The label that names `language` among the preferred labels and the fixed
// fifteen; the text unchanged when none does.
std::string meetingLangLabel(std::string_view language, const std::vector<std::string>& preferred);
std::string meetingTermRowText(const billing::Terminology& term);

// Changes when the scene, the number of terms or the scene's lines change.
std::string meetingTermsSignature(std::string_view sceneLabel, std::size_t termCount,
    const std::optional<std::vector<std::string>>& sceneLines);

// Where a new term is kept; the account scene first only while one is selected.
std::vector<std::string> termKeepOptions(std::int64_t userSceneID, std::string_view sceneLabel);
// `current` when it is one of the options (ignoring case), else the first.
std::string termKeepChoice(std::string_view current, const std::vector<std::string>& options);

// A new term from the form, or the status that refuses it.
struct NewMeetingTerm {
    std::optional<billing::Terminology> term;
    std::string status;
};
NewMeetingTerm newMeetingTerm(std::string_view source, std::string_view target, std::string_view sourceLabel,
    std::string_view targetLabel, std::string_view keepChoice, std::int64_t userSceneID);

} // namespace ui
