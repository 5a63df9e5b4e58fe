/*
 * Holds the fixed tables behind language and header recognition and hands them out as spans over
 * static arrays, so callers copy nothing and the views stay valid while the program runs. The
 * keyword arrays per language feed HeaderLangs, where row order decides between matches. Keywords
 * are looked for inside lower-cased cells, so Latin ones must be written in lower case. Labels are
 * compared as plain strings and must be spelled alike in the tables and in the code that tests
 * them.
 */
#include "internal/speechscript/ScriptTables.h"

#include <algorithm>
#include <array>

namespace speechscript {

using namespace std::string_view_literals;

namespace {

// The size is written out: more entries than it says do not compile, but fewer would leave blank
// ones at the end.
constexpr std::array<Initial, 8> InitialsA { {
    { U'中', "中文" }, { U'英', "英语" }, { U'泰', "泰语" }, { U'缅', "缅甸语" },
    { U'日', "日语" }, { U'韩', "韩语" }, { U'越', "越南语" }, { U'粤', "粤语" },
} };

constexpr std::array<Initial, 6> InitialsB { {
    { U'俄', "俄语" }, { U'法', "法语" }, { U'德', "德语" },
    { U'柬', "柬埔寨语" }, { U'印', "印尼语" }, { U'马', "马来语" },
} };

constexpr std::array LatinLangs {
    "英语"sv, "越南语"sv, "印尼语"sv, "马来语"sv, "法语"sv, "德语"sv,
    "西班牙语"sv, "葡萄牙语"sv, "意大利语"sv, "土耳其语"sv, "菲律宾语"sv,
};

// Accents are not removed before matching, so the spellings with and without them are both listed.
// As substrings match, "vietnam" also covers "vietnamese".
constexpr std::array VI { "越南"sv, "vietnam"sv, "tiếng việt"sv, "tieng viet"sv };
constexpr std::array ID { "印尼"sv, "印度尼西亚"sv, "indonesia"sv };
constexpr std::array MS { "马来"sv, "malay"sv, "melayu"sv };
// Two characters are needed here, because 法 alone would also be found in words such as 语法.
constexpr std::array FR { "法语"sv, "法文"sv, "french"sv, "français"sv, "francais"sv };
constexpr std::array DE { "德语"sv, "德文"sv, "german"sv, "deutsch"sv };
constexpr std::array ES { "西班牙"sv, "spanish"sv, "español"sv, "espanol"sv };
constexpr std::array PT { "葡萄牙"sv, "portuguese"sv, "português"sv, "portugues"sv };
constexpr std::array IT { "意大利"sv, "italian"sv, "italiano"sv };
constexpr std::array TR { "土耳其"sv, "turkish"sv, "türkçe"sv };
constexpr std::array TL { "菲律宾"sv, "filipino"sv, "tagalog"sv };
constexpr std::array EN { "英语"sv, "英文"sv, "english"sv };
constexpr std::array YUE { "粤语"sv, "广东话"sv, "cantonese"sv };
constexpr std::array ZH { "中文"sv, "汉语"sv, "华语"sv, "chinese"sv, "简体"sv, "繁体"sv };
constexpr std::array TH { "泰语"sv, "泰文"sv, "thai"sv, "ภาษาไทย"sv };
constexpr std::array MY { "缅甸"sv, "缅文"sv, "缅语"sv, "burmese"sv, "myanmar"sv };
constexpr std::array JA { "日语"sv, "日文"sv, "japanese"sv, "日本語"sv };
constexpr std::array KO { "韩语"sv, "韩文"sv, "korean"sv, "한국어"sv };
constexpr std::array RU { "俄语"sv, "俄文"sv, "russian"sv };
constexpr std::array AR { "阿拉伯"sv, "arabic"sv };
constexpr std::array KM { "柬埔寨"sv, "高棉"sv, "khmer"sv };
constexpr std::array LO { "老挝"sv, "lao"sv };
constexpr std::array HI { "印地"sv, "hindi"sv };

// A cell such as "粤语（繁体）" holds keywords of two rows, and gets 粤语 because that row stands above
// 中文. Check for such overlaps before moving or adding a row.
const std::array<HeaderLang, 22> HeaderLangs { {
    { "越南语", VI }, { "印尼语", ID }, { "马来语", MS }, { "法语", FR },
    { "德语", DE }, { "西班牙语", ES }, { "葡萄牙语", PT }, { "意大利语", IT },
    { "土耳其语", TR }, { "菲律宾语", TL }, { "英语", EN }, { "粤语", YUE },
    { "中文", ZH }, { "泰语", TH }, { "缅甸语", MY }, { "日语", JA },
    { "韩语", KO }, { "俄语", RU }, { "阿拉伯语", AR }, { "柬埔寨语", KM },
    { "老挝语", LO }, { "印地语", HI },
} };

// One hit makes the whole row a header whatever the other cells hold, so a word common in speech
// does not belong here.
constexpr std::array HeaderKeywords {
    "原稿"sv, "原文"sv, "译文"sv, "译稿"sv, "台词"sv, "翻译"sv, "chinese"sv, "english"sv,
    "burmese"sv, "myanmar"sv, "thai"sv, "language"sv, "中文"sv, "缅甸"sv, "英文"sv, "泰文"sv,
};

// "no." keeps its full stop so that words such as "north" do not match. Short entries like "mc"
// can still turn up inside longer words, which the length limit in isNoteHeader makes rarer.
constexpr std::array NoteKeywords {
    "主持"sv, "说明"sv, "备注"sv, "提示"sv, "舞台"sv, "序号"sv, "编号"sv, "时间"sv,
    "时长"sv, "角色"sv, "说话人"sv, "讲者"sv, "发言人"sv, "环节"sv, "speaker"sv, "role"sv,
    "remark"sv, "note"sv, "time"sv, "cue"sv, "mc"sv, "no."sv,
};

} // namespace

std::span<const Initial> initialsA() { return InitialsA; }
std::span<const Initial> initialsB() { return InitialsB; }
std::span<const std::string_view> latinScriptLangs() { return LatinLangs; }

// Compares the whole label, so 英语 is found but the header spelling 英文 is not.
bool isLatinScriptLang(std::string_view lang)
{
    return std::ranges::find(LatinLangs, lang) != LatinLangs.end();
}

std::span<const HeaderLang> headerLangTable() { return HeaderLangs; }
std::span<const std::string_view> headerKeywords() { return HeaderKeywords; }
std::span<const std::string_view> noteKeywords() { return NoteKeywords; }

} // namespace speechscript
