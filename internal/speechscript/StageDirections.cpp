/*
 * Separates speech from the stage directions, notes and placeholders around it in script lines.
 * withoutStageDirections drops whole lines on the word of isStageDirection and isPlaceholder, then
 * lets stripStageNotes cut bracketed notes out of the lines that stay. speakerLangs is a separate
 * walk that finds a speaker marker and collects the language initials after it, looked up in two
 * tables. Apart from one compiled pattern, no state is kept between calls.
 */
#include "internal/speechscript/StageDirections.h"

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "internal/core/Strings.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/ScriptTables.h"

namespace speechscript {

using namespace std::string_view_literals;

namespace {

// Matched as substrings of a lower-cased note, so a Latin keyword has to be written in lower case
// here.
constexpr std::array StageKeywords {
    "主持"sv, "鼓掌"sv, "掌声"sv, "上台"sv, "下台"sv, "登台"sv, "音乐"sv, "灯光"sv, "视频"sv,
    "播放"sv, "礼仪"sv, "引导"sv, "就坐"sv, "就座"sv, "入座"sv, "入场"sv, "进场"sv, "退场"sv,
    "停顿"sv, "手势"sv, "示意"sv, "互动"sv, "applause"sv, "pause"sv, "ปรบมือ"sv,
};

// Longer markers stand before their own prefixes because markerAt takes the first match. With 主持
// ahead of 主持人, the 人 left over is not a skipped rune and would end the walk before the initials.
constexpr std::array SpeakerMarkers {
    U"女主持人"sv, U"男主持人"sv, U"女主持"sv, U"男主持"sv, U"主持人"sv, U"主持"sv, U"女"sv, U"男"sv,
};

bool startsWithRun(std::u32string_view s, char32_t r, std::size_t atLeast)
{
    std::size_t n = 0;
    while (n < s.size() && s[n] == r)
        ++n;
    return n >= atLeast;
}

bool isTrailingPause(char32_t r)
{
    return r == U'…' || r == U'．' || r == U'.' || r == U'。' || r == U' ' || r == 0x3000;
}

std::string_view initialLang(char32_t r)
{
    for (auto table : { initialsA(), initialsB() }) {
        for (const auto& i : table) {
            if (i.rune == r)
                return i.lang;
        }
    }
    return {};
}

bool skippedBeforeInitial(char32_t r)
{
    switch (r) {
    case U'·': case U'・': case U'.': case U':': case U'：': case U'/': case U'／': case U'、': case U' ':
    case U'\t': case 0x3000: case U'（': case U'(': case U'-': case U'—': case U'–': case U'|': case U'｜':
        return true;
    default:
        return false;
    }
}

// Lacks the brackets, colons and dashes accepted before the first initial, so a closing bracket or
// a colon ends the list of languages.
bool skippedAfterInitial(char32_t r)
{
    switch (r) {
    case U'/': case U'／': case U'、': case U',': case U'，': case U'·': case U'・': case U'+': case U'＋':
    case U' ': case U'\t': case 0x3000:
        return true;
    default:
        return false;
    }
}

// The length of the speaker marker that begins at s, or 0.
std::size_t markerAt(std::u32string_view s)
{
    for (auto m : SpeakerMarkers) {
        if (s.substr(0, m.size()) == m)
            return m.size();
    }
    // A middle dot alone also opens a list of initials. This is how a label such as 讲者·, written
    // by speakerLabel, is read back.
    if (!s.empty() && (s[0] == U'·' || s[0] == U'・'))
        return 1;
    return 0;
}

} // namespace

bool isStageDirection(std::string_view line)
{
    auto runes = core::utf8::runes(core::trimSpace(line));
    std::u32string_view s = runes;
    if (s.empty())
        return false;
    if (s[0] == U'…' || startsWithRun(s, U'.', 2) || startsWithRun(s, U'．', 2) || startsWithRun(s, U'。', 2)
        || startsWithRun(s, U'·', 3))
        return true;
    // Has to follow the test for leading runs, since it would eat a line made of stops.
    while (!s.empty() && isTrailingPause(s.back()))
        s.remove_suffix(1);
    // The first closing bracket, of either width, must end the line: （掌声）。 loses its stop and
    // counts as a direction, while （掌声）谢谢 is speech with a note in front. No keyword is needed
    // here.
    if (s.size() > 1 && (s[0] == U'（' || s[0] == U'(')) {
        auto close = s.find_first_of(U"）)");
        if (close != std::u32string_view::npos)
            return close == s.size() - 1;
    }
    if (s.find(U"主持") != std::u32string_view::npos)
        return s.back() == U'时';
    return false;
}

std::string stripStageNotes(std::string_view line)
{
    auto runes = core::utf8::runes(line);
    std::vector<bool> removed(runes.size(), false);
    bool any = false;
    // A later opening bracket replaces an earlier one, so in （a（鼓掌）b） just the inner note is
    // judged and cut. Clearing start after a close keeps the outer bracket from pairing with it.
    auto scan = [&](char32_t open, char32_t close) {
        std::size_t start = std::u32string::npos;
        for (std::size_t i = 0; i < runes.size(); ++i) {
            if (runes[i] == open) {
                start = i;
            } else if (runes[i] == close && start != std::u32string::npos) {
                auto note = core::toLowerSimple(core::utf8::fromRunes(std::u32string_view(runes).substr(start, i - start + 1)));
                if (std::ranges::any_of(StageKeywords, [&](auto k) { return note.find(k) != std::string::npos; })) {
                    std::fill(removed.begin() + static_cast<std::ptrdiff_t>(start),
                        removed.begin() + static_cast<std::ptrdiff_t>(i) + 1, true);
                    any = true;
                }
                start = std::u32string::npos;
            }
        }
    };
    scan(U'（', U'）');
    scan(U'(', U')');
    if (!any)
        return std::string(line);
    std::u32string kept;
    for (std::size_t i = 0; i < runes.size(); ++i) {
        if (!removed[i])
            kept.push_back(runes[i]);
    }
    return core::collapseSpaces(core::utf8::fromRunes(kept));
}

std::vector<Cell> withoutStageDirections(const std::vector<Cell>& cells)
{
    std::vector<Cell> out;
    out.reserve(cells.size());
    for (const auto& cell : cells) {
        Cell kept;
        for (const auto& line : cell) {
            if (!isStageDirection(line) && !isPlaceholder(line))
                kept.push_back(stripStageNotes(line));
        }
        // Pushed even when empty, because a cell's position is its language column. A line such as
        // （掌声）（音乐） passes both tests and is then stripped to an empty string, so later code must
        // tolerate empty lines.
        out.push_back(std::move(kept));
    }
    return out;
}

std::vector<std::string> speakerLangs(std::string_view note)
{
    std::vector<std::string> out;
    auto runes = core::utf8::runes(note);
    std::u32string_view s = runes;
    std::size_t i = 0;
    while (i < s.size()) {
        auto marker = markerAt(s.substr(i));
        if (marker == 0) {
            ++i;
            continue;
        }
        i += marker;
        bool sawInitial = false;
        // In 男（中）女（英） the first walk skips （, takes 中 and stops at ）; the outer loop then moves on
        // to 女 and finds 英. An initial is looked up before the skip lists are asked.
        while (i < s.size()) {
            auto lang = initialLang(s[i]);
            if (!lang.empty()) {
                if (std::ranges::find(out, lang) == out.end())
                    out.emplace_back(lang);
                sawInitial = true;
            } else if (!(sawInitial ? skippedAfterInitial(s[i]) : skippedBeforeInitial(s[i]))) {
                break; // the walk resumes at this rune
            }
            ++i;
        }
    }
    return out;
}

std::vector<std::string> flatCells(const Row& row)
{
    std::vector<std::string> out;
    out.reserve(row.size());
    for (const auto& cell : row)
        out.push_back(core::join(cell, " "));
    return out;
}

bool isPlaceholder(std::string_view text)
{
    static const RE2 pattern(R"(^[【\[（(<《]?\s*(待补译|待补充|待翻译|待译|待定|未提供|暂无|无对应|原稿无|原.{0,16}未提供|无译文|缺译文))");
    auto t = core::trimSpace(text);
    if (t.empty())
        return false;
    auto runes = core::utf8::runeCount(t);
    // An opening bracket allows up to 40 characters, but bare text must be 6 or shorter: 待补译 is a
    // placeholder, while a longer sentence that merely begins with 暂无 stays speech.
    if (runes > 40 || !RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), pattern))
        return false;
    std::size_t w;
    char32_t first = core::utf8::decode(t, w);
    switch (first) {
    case U'[': case U'(': case U'<': case U'【': case U'（': case U'《':
        return true;
    default:
        return runes <= 6;
    }
}

} // namespace speechscript
