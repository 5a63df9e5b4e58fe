/*
 * Turns a script file into numbered lines, has the chat model say which lines hold the same
 * sentence in which language, and rebuilds the text from those lines. AnalyzeDocx reads the lines,
 * and AnalyzeLines cuts them into chunks that run as concurrent jobs. A job sends its chunk with
 * some following context lines, then resolves the references in the reply against the same line
 * list. Line numbers are 1-based in the message and the reply, 0-based in the code. A reply of the
 * wrong form is asked for again and then halved, and the units that survive go to
 * buildAnalyzedScript in chunk order.
 */
#include "internal/speechscript/Analyze.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/CueScript.h"
#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/speechscript/ScriptTables.h"
#include "internal/speechscript/StageDirections.h"
#include "internal/speechscript/Workers.h"

namespace speechscript {

namespace {

using ojson = nlohmann::ordered_json;

// The reply format described here is what recordError and parseAnalyzeOutput accept, and the
// language names are what canonicalAnalyzeLang has to recognise, so a change on one side needs the
// other changed too.
const std::string instructions
    = "你在帮会议同传团队整理客户的讲稿：讲者讲到哪一句，大屏幕上就投出这一句的各种语言版本。\n"
      "输入是讲稿的各行，按顺序排列，每行前面有编号，例如 [12]；表格里的格子还会注明在第几个表、第几行、第几列。\n"
      "按讲稿顺序输出一个 JSON 对象，格式为 "
      "{\"units\":[{\"section\":\"…\",\"texts\":{\"中文\":[12],\"缅甸语\":[{\"line\":13,\"text\":\"…\"}]}}]}："
      "\"section\" 是这一句所属的部分或时间段的标题，没有就写空字符串；\"texts\" 按语言给出引用列表，"
      "整行都是这种语言的这句话时写行号；只有一行中的一部分是时（前面有“---”“缅甸语：”“女英泰：”之类的标记，"
      "后面有“5s*2=10s”之类的时长，或者一行里有几种语言、几句话），写 {\"line\": 行号, \"text\": 片段}，"
      "片段必须从那一行里一字不差地照抄。\n"
      "只允许引用行，绝对不要自己写句子或改动句子。行首的标记和行尾的时长软件会自己去掉，这样的行直接写行号，不要照抄。\n"
      "同一句话的不同语言版本放在同一个 unit 里；一种语言跨了几行时，按顺序列出这几个行号。\n"
      "有的讲稿先给出一种语言的全文，再给出另一种语言的全文（例如先日语，再英语，再中文），"
      "这时要把各语言相同的段落和句子按顺序对应起来，放进共同的 unit。\n"
      "语言按文字判断：有平假名或片假名的是日语，不是中文；同一段文字不要标成两种语言。\n"
      "很长的段落（超过三句）按句子拆成几个 unit，各语言同步拆开，每句用 \"text\" 引用。\n"
      "舞台提示、流程说明（例如主持人上台）、括号里的动作提示、时间安排、标题、表头、“待补译”“原稿未提供”之类的占位文字，"
      "以及主持人标签本身，都不要放进 \"texts\"。\n"
      "语言名只能用这十九个：中文、英语、泰语、缅甸语、日语、韩语、越南语、印尼语、马来语、柬埔寨语、老挝语、法语、德语、"
      "西班牙语、葡萄牙语、意大利语、俄语、阿拉伯语、粤语。\n"
      "只输出 JSON，不要任何解释。";

// Pieces of one sentence cited from several lines are joined with nothing between them for these
// languages and with a space for others.
bool joinsWithoutSpace(std::string_view lang) { return lang == "中文" || lang == "日语" || lang == "粤语"; }

// Blank lines are dropped here, before numbering, so they take up no line number in the message.
// The pieces are copied because the trimmed views point into the temporary split result.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> out;
    for (const auto& piece : core::split(text, "\n")) {
        std::string_view t = core::trimSpace(piece);
        if (!t.empty())
            out.emplace_back(t);
    }
    return out;
}

// The reply record's form, as a struct decoder would check it.
std::optional<std::string> recordError(const ojson& j)
{
    // Checks just the outer shape. Language keys and single references are judged later, where a
    // bad one is skipped without losing the rest of the reply.
    if (!j.is_object())
        return "the reply is not an object";
    // A missing or null list is a valid answer meaning no sentences, so it must not count as bad
    // output and trigger another request.
    auto units = j.find("units");
    if (units == j.end() || units->is_null())
        return std::nullopt;
    if (!units->is_array())
        return "units is not a list";
    // A null unit passes here; parseAnalyzeOutput turns it into an empty unit and drops it.
    for (const auto& u : *units) {
        if (u.is_null())
            continue;
        if (!u.is_object())
            return "a unit is not an object";
        if (auto s = u.find("section"); s != u.end() && !s->is_null() && !s->is_string())
            return "section is not a string";
        if (auto t = u.find("texts"); t != u.end() && !t->is_null() && !t->is_object())
            return "texts is not an object";
    }
    return std::nullopt;
}

} // namespace

const std::string& analyzeInstructions() { return instructions; }

// Spoken languages are stated as expected and target languages as merely possible, so the model is
// not pushed to invent a translation.
std::string AnalyzeHint::text() const
{
    std::string out;
    if (!Spoken.empty())
        out += core::sprintf("客户说讲者会说：%s，稿子里应该有这几种语言，每种都要找出来。", core::join(Spoken, "、"));
    std::vector<std::string> others;
    // A target that is also spoken is already named in the first sentence. With Spoken {中文} and
    // Targets {中文, 英语}, just 英语 is listed here.
    for (const auto& t : Targets) {
        if (std::find(Spoken.begin(), Spoken.end(), t) == Spoken.end())
            others.push_back(t);
    }
    if (!others.empty())
        out += core::sprintf("稿子里可能还有这几种语言的译文：%s（稿子里没有就算了，不要自己翻译）。", core::join(others, "、"));
    // With neither list filled the result stays empty, without a stray line break at the head of
    // the message.
    if (!out.empty())
        out += "\n";
    return out;
}

// Position in the result is the line's identity: the number shown to the model is the index plus
// one, and units store the index. Where is filled for table cells and empty for other text, which
// later code uses to tell the two apart.
std::vector<AnalyzeLine> linesOfBlocks(const std::vector<Block>& blocks)
{
    std::vector<AnalyzeLine> out;
    int table = 0;
    for (const auto& b : blocks) {
        if (!b.table.empty()) {
            ++table;
            for (std::size_t r = 0; r < b.table.size(); ++r) {
                for (std::size_t c = 0; c < b.table[r].size(); ++c) {
                    // tableRowKey depends on this format: it needs the leading 表 and cuts after 行,
                    // so cells of one row share the prefix, such as 表1 第2行. The table count runs
                    // through the whole file, which keeps rows of different tables apart.
                    std::string where = core::sprintf("表%d 第%d行第%d列", table, r + 1, c + 1);
                    for (const auto& cellLine : b.table[r][c]) {
                        for (auto& t : splitLines(cellLine))
                            out.push_back({ std::move(t), where });
                    }
                }
            }
            continue;
        }
        std::string_view heading = core::trimSpace(b.heading);
        // A heading that has a body becomes a line of its own, so it can be recognised as a
        // section heading and the body cited without it. If either is blank, the whole paragraph
        // is used instead.
        if (!heading.empty() && !core::trimSpace(b.body).empty()) {
            out.push_back({ std::string(heading), {} });
            for (auto& t : splitLines(b.body))
                out.push_back({ std::move(t), {} });
        } else {
            for (auto& t : splitLines(b.para))
                out.push_back({ std::move(t), {} });
        }
    }
    return out;
}

core::Result<std::vector<AnalyzeLine>> DocxLines(const std::string& path, std::stop_token stop)
{
    auto blocks = TRY(readScriptBlocks(path, std::move(stop)));
    return linesOfBlocks(blocks);
}

// Compares the language of neighbouring lines, leaving out stage directions and lines with no
// detected language. Fewer than one switch per five counted lines means long stretches, which need
// a large chunk so that the versions of a sentence can land in the same request. With 100 counted
// lines, 2 switches give 20000 (10 < 100), while 20 switches give 6000 (100 < 100 fails).
int analyzeChunkSize(const std::vector<AnalyzeLine>& lines)
{
    int counted = 0, switches = 0;
    std::string prev;
    for (const auto& l : lines) {
        std::string lang = detectLang({ l.Text });
        if (lang.empty() || isStageDirection(l.Text))
            continue;
        if (counted > 0 && lang != prev)
            ++switches;
        prev = lang;
        ++counted;
    }
    // A file in which no line's language is detected takes the smaller size.
    return counted > 0 && switches * 5 < counted ? 20000 : 6000;
}

// The ranges follow one another without gaps and cover the lines exactly once. A line is not
// split, so a chunk can exceed the size by part of its last line. With size 6000 and lines of
// 4000, 3000 and 500 characters, the sum reaches 7000 at the second line, giving [0, 2) and then
// [2, 3).
std::vector<std::pair<int, int>> analyzeChunks(const std::vector<AnalyzeLine>& lines, int size)
{
    std::vector<std::pair<int, int>> out;
    int n = static_cast<int>(lines.size());
    int start = 0;
    std::size_t sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += core::utf8::runeCount(lines[i].Text);
        // The last line is left to the final emplace_back, which closes whatever range is still
        // open.
        if (sum >= static_cast<std::size_t>(size) && i < n - 1) {
            out.emplace_back(start, i + 1);
            start = i + 1;
            sum = 0;
        }
    }
    if (start < n)
        out.emplace_back(start, n);
    return out;
}

// Compares the two texts rune by rune with white space removed, but returns the slice of the line
// itself, so the result keeps the file's spacing. The quote 大家好 finds 大家 好 in a line written that
// way. The first match wins.
std::optional<std::string> findIgnoringSpaces(std::string_view line, std::string_view quote)
{
    struct Rune {
        char32_t r;
        std::size_t at, end;
    };
    // Byte offsets are kept beside the runes so that a match in the compacted text can be mapped
    // back to the original line.
    auto compact = [](std::string_view s) {
        std::vector<Rune> out;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t w = 0;
            char32_t r = core::utf8::decode(s.substr(i), w);
            if (!core::isSpace(r))
                out.push_back({ r, i, i + w });
            i += w;
        }
        return out;
    };
    auto l = compact(line), q = compact(quote);
    // An empty quote must stop here: the slice below reads the entry at s + q.size() - 1, which
    // needs at least one rune.
    if (q.empty() || q.size() > l.size())
        return std::nullopt;
    for (std::size_t s = 0; s + q.size() <= l.size(); ++s) {
        bool ok = true;
        for (std::size_t k = 0; k < q.size() && ok; ++k)
            ok = l[s + k].r == q[k].r;
        if (ok)
            return std::string(core::trimSpace(line.substr(l[s].at, l[s + q.size() - 1].end - l[s].at)));
    }
    return std::nullopt;
}

// Returns an empty string for text that is no spoken sentence, which callers take as a sign to
// skip it. Labels come off in a fixed order, cue label first, and later steps work on what the
// earlier ones left. coverageOfLines puts the file's lines through this as well, so a change here
// also moves the coverage figures.
std::string cleanAnalyzedText(std::string_view text)
{
    std::string t(core::trimSpace(text));
    if (isStageDirection(t) || isPlaceholder(t))
        return {};
    if (auto cue = parseCueLabel(t))
        t = cue->text;
    if (auto tr = cueTranslationLine(t))
        t = *tr;
    if (auto labeled = langLabeledLine(t))
        t = labeled->text;
    t = cleanCueText(t);
    // A placeholder can stand behind a label, where the first test did not see it, so the bare
    // text is tested again.
    if (isPlaceholder(t))
        return {};
    return t;
}

// An empty result makes parseAnalyzeOutput drop that language from the unit.
std::string canonicalAnalyzeLang(std::string_view key)
{
    std::string_view k = core::trimSpace(key);
    if (k.empty())
        return {};
    if (auto h = headerLang(k); !h.empty())
        return h;
    // These names count even when headerLang does not know them, but must match exactly once
    // trimmed.
    for (std::string_view extra : { "柬埔寨语", "老挝语", "葡萄牙语", "意大利语", "西班牙语", "阿拉伯语" }) {
        if (k == extra)
            return std::string(k);
    }
    return {};
}

// Detection goes by script and cannot always name the language, so the test is lenient. Text
// without a detected language passes, text detected as 英语 passes for other Latin-script languages,
// and 中文 passes for 粤语. Text detected as 中文 under 日语 fails.
bool langMatchesText(std::string_view lang, std::string_view text)
{
    std::string d = detectLang({ std::string(text) });
    return d.empty() || d == lang || (d == "英语" && isLatinScriptLang(lang)) || (d == "中文" && lang == "粤语");
}

// Accepts a bare line number, or an object with a line number and a quote. The number is 1-based
// and the returned index 0-based. Anything else, or a quote not found in its line, gives nullopt,
// so the text returned comes from the file.
std::optional<std::pair<int, std::string>> resolveAnalyzeRef(const ojson& ref, const std::vector<AnalyzeLine>& lines,
    int from, int end)
{
    // from and end are 0-based, so with from 0 and end 20 the numbers 1 to 20 pass. The comparison
    // is done in long long and comes before narrowing to int, so a huge number cannot turn into a
    // valid index.
    auto inRange = [&](long long n) { return n - 1 >= from && n - 1 < end && n - 1 < static_cast<long long>(lines.size()); };
    if (ref.is_number_integer() || ref.is_number_unsigned()) {
        // Capping an unsigned value at 2^62 keeps it positive in the signed type, and it then
        // fails the range test as too large.
        long long n = ref.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(ref.get<std::uint64_t>(), 1ull << 62))
                                               : ref.get<long long>();
        if (!inRange(n))
            return std::nullopt;
        const auto& line = lines[n - 1];
        // A section heading cited whole is a title, not a sentence. Table cells are exempt, since
        // a cell's text may begin like a heading.
        if (line.Where.empty() && isSectionHeading(line.Text))
            return std::nullopt;
        return std::make_pair(static_cast<int>(n - 1), line.Text);
    }
    if (!ref.is_object())
        return std::nullopt;
    auto ln = ref.find("line");
    auto tx = ref.find("text");
    if (ln == ref.end() || !(ln->is_number_integer() || ln->is_number_unsigned()) || tx == ref.end() || !tx->is_string())
        return std::nullopt;
    long long n = ln->is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(ln->get<std::uint64_t>(), 1ull << 62))
                                           : ln->get<long long>();
    std::string_view quote = core::trimSpace(tx->get_ref<const std::string&>());
    if (!inRange(n) || quote.empty())
        return std::nullopt;
    const auto& line = lines[n - 1].Text;
    if (line.find(quote) != std::string::npos)
        return std::make_pair(static_cast<int>(n - 1), std::string(quote));
    // The model may change spacing when it copies, so a quote that fails the exact search gets a
    // second chance, and the line's own wording is returned.
    if (auto span = findIgnoringSpaces(line, quote))
        return std::make_pair(static_cast<int>(n - 1), *span);
    return std::nullopt;
}

// Units belong to [from, to), while references may reach up to end, which takes in the context
// lines. Wrong form fails the whole reply with errBadOutput; a bad reference or unknown language
// is skipped and the rest kept.
core::Result<std::vector<AnalyzedUnit>> parseAnalyzeOutput(std::string_view reply,
    const std::vector<AnalyzeLine>& lines, int from, int to, int end, const LogHook* log)
{
    std::string_view text = core::trimSpace(reply);
    // Cutting from the first { to the last } drops any words or code fence the model put around
    // the object.
    auto a = text.find('{');
    auto b = text.rfind('}');
    if (a != std::string_view::npos && b != std::string_view::npos && a < b)
        text = text.substr(a, b - a + 1);
    std::string why;
    ojson j;
    try {
        j = ojson::parse(text);
        if (auto e = recordError(j))
            why = *e;
    } catch (const nlohmann::json::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        if (log && log->isSet())
            log->write("analyze_bad_output err=" + why + " content=" + shortenMiddle(text, 300));
        return core::fail(errBadOutput);
    }
    std::vector<AnalyzedUnit> out;
    auto units = j.find("units");
    if (units == j.end() || units->is_null())
        return out;
    for (const auto& u : *units) {
        AnalyzedUnit au;
        if (u.is_object()) {
            if (auto s = u.find("section"); s != u.end() && s->is_string())
                au.section = std::string(core::trimSpace(s->get_ref<const std::string&>()));
            if (auto texts = u.find("texts"); texts != u.end() && texts->is_object()) {
                for (auto it = texts->begin(); it != texts->end(); ++it) {
                    std::string lang = canonicalAnalyzeLang(it.key());
                    if (lang.empty())
                        continue;
                    // A single reference given without a list is treated as a list of one.
                    std::vector<ojson> refs;
                    if (it->is_array())
                        refs.assign(it->begin(), it->end());
                    else
                        refs.push_back(*it);
                    std::vector<std::string> collected;
                    for (const auto& ref : refs) {
                        auto resolved = resolveAnalyzeRef(ref, lines, from, end);
                        if (!resolved)
                            continue;
                        std::string cleaned = cleanAnalyzedText(resolved->second);
                        if (cleaned.empty())
                            continue;
                        au.lineIdx.push_back(resolved->first);
                        // first is the smallest line index cited in any language, and a negative
                        // value means none yet. References 13 and 12 give first 11, while the text
                        // keeps the cited order. It decides which chunk owns the unit and where it
                        // sorts in the script.
                        au.first = au.first < 0 ? resolved->first : std::min(au.first, resolved->first);
                        collected.push_back(std::move(cleaned));
                    }
                    if (!collected.empty())
                        au.texts[lang] = core::join(collected, joinsWithoutSpace(lang) ? "" : " ");
                }
            }
        }
        // Done before the emptiness test, so a unit whose texts were all under the wrong language
        // disappears.
        std::erase_if(au.texts, [](const auto& kv) { return !langMatchesText(kv.first, kv.second); });
        if (!au.texts.empty() && au.first >= from && au.first < to)
            out.push_back(std::move(au));
    }
    return out;
}

std::string analyzeChunkMessage(const std::vector<AnalyzeLine>& lines, const AnalyzeHint& hint, int from, int to)
{
    // The context lets a sentence near the end of the range find its translation just past it.
    // analyzeChunkRequest must compute the same end, or lines shown here would be refused when
    // cited.
    int end = std::min<int>(to + static_cast<int>(AnalyzeContextLines), static_cast<int>(lines.size()));
    std::string msg = hint.text();
    // The half-open 0-based range becomes an inclusive 1-based one: from 0 and to 40 read as [1]
    // to [40], with context starting at [41].
    msg += core::sprintf("只输出第一行编号在 [%d] 到 [%d] 之间的句子；[%d] 以后的行只是上下文（这些句子的译文可能在那里，可以引用）。",
        from + 1, to, to + 1);
    msg += "\n\n";
    for (int i = from; i < end; ++i) {
        if (lines[i].Where.empty())
            msg += core::sprintf("[%d] %s\n", i + 1, lines[i].Text);
        else
            msg += core::sprintf("[%d]（%s）%s\n", i + 1, lines[i].Where, lines[i].Text);
    }
    return msg;
}

core::Result<std::vector<AnalyzedUnit>> analyzeChunkRequest(const core::Context& ctx, const ModelService& svc,
    const std::vector<AnalyzeLine>& lines, const AnalyzeHint& hint, int from, int to)
{
    int end = std::min<int>(to + static_cast<int>(AnalyzeContextLines), static_cast<int>(lines.size()));
    auto reply = chatCompletion(ctx, svc, instructions, analyzeChunkMessage(lines, hint, from, to), true);
    if (!reply)
        return core::fail(reply.error());
    return parseAnalyzeOutput(*reply, lines, from, to, end, svc.log);
}

// Halving gives the model less to answer at once when it keeps returning the wrong form. A range
// of 20 lines can go to 10 and 10, then to 5 and 5, where it stops. Each half gets two tries of
// its own.
core::Result<std::vector<AnalyzedUnit>> analyzeRange(const core::Context& ctx, const ModelService& svc,
    const std::vector<AnalyzeLine>& lines, const AnalyzeHint& hint, int from, int to)
{
    std::optional<core::Result<std::vector<AnalyzedUnit>>> last;
    for (int attempt = 0; attempt < 2 && !ctx.done(); ++attempt) {
        last = analyzeChunkRequest(ctx, svc, lines, hint, from, to);
        // Asking again helps only against a malformed reply; other errors go straight back to the
        // caller.
        if (*last || !last->error().is(errBadOutput))
            break;
    }
    // The empty list looks like success, so the caller has to check the context itself, as
    // AnalyzeLines does.
    if (!last)
        return std::vector<AnalyzedUnit> {}; // the context ended first: nothing sent
    if (!*last && last->error().is(errBadOutput) && to - from >= 8 && !ctx.done()) {
        int mid = (from + to) / 2;
        auto first = analyzeRange(ctx, svc, lines, hint, from, mid);
        auto second = analyzeRange(ctx, svc, lines, hint, mid, to);
        // One failed half fails the whole range, rather than passing off half the sentences as
        // complete.
        if (!first)
            return first;
        if (!second)
            return second;
        first->insert(first->end(), std::make_move_iterator(second->begin()), std::make_move_iterator(second->end()));
        return first;
    }
    return *last;
}

// An error and a script can come back together: when the context ends, err says why and script
// holds what had arrived by then.
AnalyzeResult AnalyzeLines(const core::Context& ctx, const ModelService& svc, const std::vector<AnalyzeLine>& lines,
    const std::vector<std::string>& spoken, const std::vector<std::string>& targets, const ProgressFn& progress)
{
    AnalyzeResult out;
    if (lines.empty()) {
        out.err = ErrNoBodyText;
        return out;
    }
    AnalyzeHint hint { spoken, targets };
    auto chunks = analyzeChunks(lines, analyzeChunkSize(lines));
    const int total = static_cast<int>(chunks.size());
    // Results and errors go in by chunk index, so the order of the file survives jobs finishing in
    // any order.
    std::vector<std::vector<AnalyzedUnit>> units(chunks.size());
    std::vector<core::Error> errors(chunks.size());
    // Guards units, errors and done. progress is called with it held, so reports come one at a
    // time with a rising count, and a slow callback holds up the other jobs.
    std::mutex mu;
    int done = 0;
    // The jobs refer to locals of this function, so they must all have finished by the time this
    // call returns.
    runLimited(svc.runner, "speech_script_analyze", ctx, AnalyzeInFlight, chunks.size(),
        [&](const core::Context& jc, std::size_t i) {
            auto r = analyzeRange(jc, svc, lines, hint, chunks[i].first, chunks[i].second);
            std::lock_guard lock(mu);
            if (r)
                units[i] = std::move(*r);
            else
                errors[i] = r.error();
            ++done;
            if (progress)
                progress(done, total);
        });

    // The earliest failed chunk in file order is reported, whichever failed first in time.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (!errors[i].ok()) {
            out.err = core::Error(core::sprintf("第 %d/%d 部分分析失败：%v", i + 1, total, errors[i]), errors[i]);
            break;
        }
    }
    // A job that was cancelled or ran out of time fails even when no chunk
    // was in flight at that moment: the chunks it skipped read nothing.
    bool ended = ctx.done();
    if (out.err.ok() && ended)
        out.err = ctx.err();
    // While the context is still live, one failed chunk means no script, since a gap in the middle
    // would go unnoticed. After the context ended, a partial script is still built.
    if (!out.err.ok() && !ended)
        return out;
    std::vector<AnalyzedUnit> all;
    for (auto& u : units)
        all.insert(all.end(), std::make_move_iterator(u.begin()), std::make_move_iterator(u.end()));
    // Building fails when no sentence came through; that error is used only if no earlier one
    // explains the result.
    auto script = buildAnalyzedScript(lines, std::move(all));
    if (script)
        out.script = std::move(*script);
    else if (out.err.ok())
        out.err = script.error();
    return out;
}

// The model service is checked before the file is read, so a missing setup is reported without
// that work.
AnalyzeResult AnalyzeDocx(const core::Context& ctx, const ModelService& svc, const std::string& path,
    const std::vector<std::string>& spoken, const std::vector<std::string>& targets, const ProgressFn& progress)
{
    if (!svc.configured())
        return { std::nullopt, ErrNoModelService };
    auto lines = DocxLines(path);
    if (!lines)
        return { std::nullopt, lines.error() };
    auto r = AnalyzeLines(ctx, svc, *lines, spoken, targets, progress);
    // A partial script gets its path as well, even though r.err is set.
    if (r.script)
        r.script->Path = path;
    return r;
}

} // namespace speechscript
