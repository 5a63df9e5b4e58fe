#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/core/Error.h"
#include "internal/meetingdomain/Domain.h"

// What the scene window decides without its widgets: the choice list, the
// templates, the limits of names and descriptions, the term coverage and
// the operator's texts. Pure functions.
namespace ui {

// The longest scene name, in characters.
inline constexpr std::size_t MaxSceneNameRunes = 40;

// One entry of the window's choice list.
struct MeetingSceneOption {
    std::string label;
    std::string key; // a built-in key, "scene:<id>" or "custom"
    std::optional<billing::MeetingScene> scene; // account scenes only
};

// The built-in domains, then (when available) the account scenes, then
// "自定义" unless account scenes are available and the selection is not
// "custom".
std::vector<MeetingSceneOption> buildSceneOptions(const std::vector<billing::MeetingScene>& scenes, bool available,
    std::string_view selectionKey);
// The label of the entry whose key is the trimmed selection key, or "通用".
std::string meetingSceneLabelForKey(const std::vector<MeetingSceneOption>& options, std::string_view selectionKey);
// The first entry with that label.
const MeetingSceneOption* meetingSceneOptionByLabel(const std::vector<MeetingSceneOption>& options, std::string_view label);

// "不用模板" and the built-in domains but general, with each label's key.
struct SceneTemplateChoices {
    std::vector<std::string> labels;
    std::map<std::string, std::string, std::less<>> keys;

    // The empty key for "不用模板" or an unknown label.
    std::string keyFor(std::string_view label) const;
};
SceneTemplateChoices sceneTemplateChoices();
inline constexpr std::string_view NoTemplateLabel = "不用模板";

std::vector<meetingdomain::TermGroup> toTermGroups(const std::vector<billing::SceneTermGroup>& groups);

// The description kept by the field: its first 200 characters, or nothing
// when it fits.
std::optional<std::string> cutSceneDescription(std::string_view text);
std::string sceneDescriptionCounterText(std::string_view description);

// Why a new scene's name is refused ("" when it is accepted).
std::string newSceneNameProblem(std::string_view name);
// Whether an account scene's trimmed name can be saved.
bool sceneNameSavable(std::string_view name);

// The hint under the terms: the selected languages without terms, and the
// languages with terms that are not selected.
std::string termCoverageHintText(const std::vector<meetingdomain::TermGroup>& groups,
    const std::vector<std::string>& languages);
// The languages a generation asks for: the missing ones, or all of them
// when none is missing.
std::vector<std::string> termGenerationLanguages(const std::vector<meetingdomain::TermGroup>& groups,
    const std::vector<std::string>& languages);
// The terms field after a generation: what it holds now with the generated
// groups merged in, so that edits made meanwhile survive.
std::string mergeGeneratedTerms(std::string_view fieldText, const std::vector<meetingdomain::TermGroup>& generated);
std::string generatedTermsText(const std::vector<meetingdomain::TermGroup>& generated);
std::string generationFailedText(const core::Error& err);

struct SceneQuota {
    bool canCreate = false;
    std::string text;
};
SceneQuota sceneQuota(std::size_t scenes, int limit);

// The diagnostics line of one generation.
std::string generateTermsLogLine(std::string_view model, const std::vector<std::string>& languages, std::size_t groups,
    const core::Error& err);

namespace scenetext {
inline constexpr std::string_view Title = "会议场景";
inline constexpr std::string_view IntroWithScenes = "选择本场会议最贴近的场景，识别和翻译都会按该场景的专业术语优化；选择「通用」则完全不受影响。内置场景都不合适时，点「新建场景」自己描述会议，最多可以建 6 个，换电脑登录也在。";
inline constexpr std::string_view IntroWithoutScenes = "选择本场会议最贴近的场景，识别和翻译都会按该场景的专业术语优化；选择「通用」则完全不受影响。内置场景都不合适时，选「自定义」自己描述会议场景。（登录并连上服务器后可以建多个场景，换电脑也在。）";
inline constexpr std::string_view NewScene = "＋ 新建场景";
inline constexpr std::string_view ReadOnlyNote = "内置场景只读。想在它的基础上加自己的描述和术语，点「新建场景」，选它作模板。";
inline constexpr std::string_view ContentHeading = "场景内容";
inline constexpr std::string_view CustomHeading = "自定义会议场景";
inline constexpr std::string_view Generate = "根据场景生成术语";
inline constexpr std::string_view DescriptionPlaceholder = "例：新能源汽车电池技术论坛，讲者是电池材料专家，会讲到固态电池、正极材料、能量密度和快充";
inline constexpr std::string_view NamePlaceholder = "场景名称，例：牙科种植研讨会";
inline constexpr std::string_view FormNamePlaceholder = "新场景的名称";
inline constexpr std::string_view TermsPlaceholder = "每种语言一段，用【语言名】开头，每行一个术语，例：\n【中文】\n固态电池\n正极材料\n【英语】\nsolid-state battery\ncathode material";
inline constexpr std::string_view Help = "生成术语只针对当前勾选的演讲者语言和翻译语言；已经有术语的语言不重复生成，只补还缺的语言（想全部重新生成，先清空下面的术语）。各语言的术语按同一顺序一一对应（第几个是同一个概念），翻译时按位置配成对照，生成的术语请检查一遍再应用。翻译每一句只带这句话里出现的术语和对应的目标语言说法；语音识别只用讲者当前所说语言的那一段（切换识别语言时自动跟着换），所以讲者会说到的关键专业词，最好在他说的那种语言里都写上。没标语言的术语对所有语言都生效。描述只写会议主题、行业和讲者背景即可。翻译 API 选 DeepL 时，场景只对语音识别生效。";
inline constexpr std::string_view Delete = "删除这个场景";
inline constexpr std::string_view DeleteWarning = "删除后，这个场景和它下面的术语都会删掉（换电脑登录也没有了），不能恢复。";
inline constexpr std::string_view Apply = "应用";
inline constexpr std::string_view Create = "创建";
inline constexpr std::string_view Cancel = "取消";
inline constexpr std::string_view NameMissing = "请填写场景名称。";
inline constexpr std::string_view Creating = "正在创建……";
inline constexpr std::string_view Created = "场景已创建。填写描述、生成或填写术语后点「应用」开始使用。";
inline constexpr std::string_view DescribeFirst = "请先填写会议场景描述。";
inline constexpr std::string_view Generating = "正在生成术语，请稍候……";
inline constexpr std::string_view Deleting = "正在删除……";
inline constexpr std::string_view Saving = "正在保存……";
inline constexpr std::string_view CustomEmpty = "请先填写会议场景描述或本场景术语，再点「应用」。";
inline constexpr std::string_view NoModel = "当前没有可用的大模型服务";
std::string termsCaption();
std::string currentLabel(std::string_view label);
std::string nameTooLong();
std::string applyNameProblem();
std::string confirmDelete(std::string_view name);
std::string switchedStatus(std::string_view label);
std::string deletedStatus(std::string_view name);
std::string createFailed(const core::Error& err);
std::string saveFailed(const core::Error& err);
std::string deleteFailed(const core::Error& err);
// Under the scene in effect while its terms could not be loaded.
std::string contextLoadFailed(const core::Error& err);
} // namespace scenetext

} // namespace ui
