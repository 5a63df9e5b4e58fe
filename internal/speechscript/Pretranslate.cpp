/*
 * Translates the units of a script that lack text in the target language by asking a chat model,
 * in batches that run side by side. Pretranslate collects the work with pretranslateItems and
 * gives ranges of it to runBatch, which sends a range, retries it once on an unusable answer and
 * then halves it. A range of one unit goes through pretranslateOne, which asks for plain text
 * instead of JSON. The parsers accept several shapes of reply, but the number of translations must
 * match the number sent, because results are matched to units by position alone. Workers share the
 * result, the counter and the first error under one mutex.
 */
#include "internal/speechscript/Pretranslate.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/speechscript/Workers.h"

namespace speechscript {

namespace {

using ojson = nlohmann::ordered_json;

// The keys named here must stay in step with the code: pretranslateBatchMessage writes 原文 and
// stringsFromObject looks for translations first.
constexpr std::string_view batchSystem
    = "你在帮会议同传团队做会前准备：把讲稿逐段翻译成指定语言，讲者讲到哪一段，就把那一段的译文投到大屏幕上。\n"
      "输入是一个 JSON 数组，每个元素是一段讲稿：\"原文\" 是要翻译的原文，其他字段是客户已经审定的其他语言译稿，只作参考。\n"
      "只输出一个 JSON 对象，不要输出任何别的文字，格式为 {\"translations\": [\"…\", \"…\"]}：数组的元素个数必须和输入完全相同，"
      "第 N 个元素就是第 N 段的译文，是一个纯字符串；不要合并、拆分或跳过任何一段。\n"
      "忠实翻译，不增不减，不加解释或注释；省略号、引号和感叹都照原样保留。\n"
      "人名、头衔、公司、品牌、地名和项目名称，参考译稿里有拉丁字母写法的，必须用完全相同的写法。\n"
      "除这些拉丁字母写法外，译文里不能留下任何原文语言的文字。";

constexpr std::string_view oneSystem
    = "你在帮会议同传团队做会前准备：把讲稿的一段翻译成指定语言，投到大屏幕上。\n"
      "只输出译文本身，不要引号、不要解释、不要 JSON。\n"
      "忠实翻译，不增不减。\n"
      "人名、公司和品牌，参考译稿里有拉丁字母写法的，用同样的写法。";

std::optional<ojson> parseJson(std::string_view text)
{
    // The false argument turns exceptions off, so bad input comes back as a discarded value and
    // not as a throw.
    auto j = ojson::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

// Go's Atoi: an optional sign and decimal digits.
std::optional<long long> wholeNumber(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign, so the plus is removed by hand. The test of
    // p below refuses trailing text such as 12a.
    if (s[0] == '+')
        s.remove_prefix(1);
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || s[0] == '+')
        return std::nullopt;
    return v;
}

// Repeats until a whole round removes nothing, so nested marks go in any order: “"hi"” loses the
// curly pair in the first round and the straight pair in the second. No mark may be empty, as an
// empty one would match for ever.
std::string_view trimChars(std::string_view s, std::initializer_list<std::string_view> marks)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (auto m : marks) {
            if (s.starts_with(m)) {
                s.remove_prefix(m.size());
                changed = true;
            }
            if (s.ends_with(m)) {
                s.remove_suffix(m.size());
                changed = true;
            }
        }
    }
    return s;
}

} // namespace

std::string stripCodeFence(std::string_view reply)
{
    std::string_view t = core::trimSpace(reply);
    // The longer opening is tested first, or the word json would be left in front of the content.
    if (t.size() > 6 && t.starts_with("```json"))
        t.remove_prefix(7);
    else if (t.size() > 2 && t.starts_with("```"))
        t.remove_prefix(3);
    t = core::trimSpace(t);
    if (t.size() > 2 && t.ends_with("```"))
        t.remove_suffix(3);
    return std::string(core::trimSpace(t));
}

// Reads each element as a string or as an object that holds one. An object without a usable string
// still adds an empty entry, so later elements keep their positions; a number, null or nested
// array makes the whole list unusable.
std::optional<std::vector<std::string>> stringsOf(const ojson& array)
{
    if (!array.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : array) {
        if (e.is_string()) {
            out.push_back(e.get<std::string>());
            continue;
        }
        if (!e.is_object())
            return std::nullopt;
        std::string s;
        // This key wins even when its string is empty, while the English keys count only with text
        // in them.
        if (auto t = e.find("译文"); t != e.end() && t->is_string()) {
            s = t->get<std::string>();
        } else {
            bool found = false;
            for (const char* key : { "translation", "text", "target" }) {
                if (auto v = e.find(key); v != e.end() && v->is_string() && !v->get<std::string>().empty()) {
                    s = v->get<std::string>();
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (auto it = e.begin(); it != e.end(); ++it) {
                    // As a last resort any other string field is taken, except the source text
                    // that a model may echo back. The ordered JSON type makes this the first one
                    // in the reply.
                    if (it.key() != "原文" && it->is_string()) {
                        s = it->get<std::string>();
                        break;
                    }
                }
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<std::vector<std::string>> stringsFromObject(const ojson& object)
{
    if (!object.is_object())
        return std::nullopt;
    // The first of these keys that holds an array decides the result, even if stringsOf then
    // refuses it. Failing that, the first array under any name is used.
    for (const char* key : { "translations", "译文", "results", "data" }) {
        if (auto v = object.find(key); v != object.end() && v->is_array())
            return stringsOf(*v);
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->is_array())
            return stringsOf(*it);
    }
    if (object.empty())
        return std::nullopt;
    // Some replies number the entries as keys. Sorting by value puts 10 after 2, which text order
    // would not, and the stable sort keeps equal numbers such as 1 and 01 in reply order. One key
    // that is no number refuses the object.
    std::vector<std::pair<long long, std::string>> numbered;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto n = wholeNumber(core::trimSpace(it.key()));
        if (!n || !it->is_string())
            return std::nullopt;
        numbered.emplace_back(*n, it->get<std::string>());
    }
    std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [n, s] : numbered)
        out.push_back(std::move(s));
    return out;
}

core::Result<std::vector<std::string>> parseTranslationArray(std::string_view reply, std::size_t want,
    const LogHook* log)
{
    std::string text = stripCodeFence(reply);
    std::optional<ojson> value = parseJson(text);
    if (!value) {
        // For JSON with talk around it: cuts from the first opening to the last closing bracket.
        // Objects are tried before arrays, since the other order would pick the array inside an
        // object.
        auto span = [&](char open, char close) -> std::optional<ojson> {
            auto a = text.find(open);
            auto b = text.rfind(close);
            if (a == std::string::npos || b == std::string::npos || b < a)
                return std::nullopt;
            return parseJson(std::string_view(text).substr(a, b - a + 1));
        };
        value = span('{', '}');
        if (!value)
            value = span('[', ']');
    }
    std::optional<std::vector<std::string>> list;
    if (value && value->is_object())
        list = stringsFromObject(*value);
    else if (value && value->is_array())
        list = stringsOf(*value);
    if (!list) {
        if (log && log->isSet())
            log->write("pretranslate_bad_output content=" + shortenMiddle(text, 300));
        return core::fail(errBadOutput);
    }
    // A wrong count is refused outright, as nothing tells which entry was merged or left out. The
    // error is built on errBadOutput, the kind that Pretranslate retries and splits on.
    if (list->size() != want) {
        if (log && log->isSet())
            log->write(core::sprintf("pretranslate_bad_count want=%d got=%d", want, list->size()));
        return core::fail(core::Error(
            core::sprintf("%s（要 %d 段，返回 %d 段）", errBadOutput.message(), want, list->size()), errBadOutput));
    }
    for (auto& s : *list)
        s = std::string(core::trimSpace(s));
    return *list;
}

// Pairs each item with its unit's index, since skipped units make positions in this list differ
// from those in the script.
std::vector<std::pair<std::size_t, PretranslateItem>> pretranslateItems(const Script& script, std::string_view target)
{
    std::vector<std::pair<std::size_t, PretranslateItem>> out;
    if (script.Langs.empty())
        return out;
    const std::string& source = script.Langs.front();
    const std::string* targetCol = nullptr;
    for (const auto& l : script.Langs) {
        if (l == target) {
            targetCol = &l;
            break;
        }
    }
    for (std::size_t i = 0; i < script.Units.size(); ++i) {
        const auto& text = script.Units[i].Text;
        auto at = [&](const std::string& lang) -> std::string_view {
            auto it = text.find(lang);
            return it == text.end() ? std::string_view() : std::string_view(it->second);
        };
        // A unit that already has target text is left alone. When the target is the source
        // language, this test and the next leave no work at all.
        if (targetCol && !core::blank(at(*targetCol)))
            continue;
        if (core::blank(at(source)))
            continue;
        PretranslateItem item;
        item.source = std::string(at(source));
        for (std::size_t k = 1; k < script.Langs.size(); ++k) {
            std::string_view ref = core::trimSpace(at(script.Langs[k]));
            if (!ref.empty())
                item.refs.emplace_back(script.Langs[k] + "译稿（参考）", std::string(ref));
        }
        out.emplace_back(i, std::move(item));
    }
    return out;
}

std::string pretranslateBatchMessage(std::string_view source, std::string_view target,
    const std::vector<PretranslateItem>& items)
{
    ojson arr = ojson::array();
    for (const auto& item : items) {
        ojson o = ojson::object();
        o["原文"] = item.source;
        for (const auto& [k, v] : item.refs)
            o[k] = v;
        arr.push_back(std::move(o));
    }
    // Bytes that are not valid UTF-8 become replacement characters here; the default handler would
    // throw.
    std::string json = arr.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return core::sprintf("原文语言：%s\n译成：%s\n共 %d 段，按 JSON 输出 ", source, target, items.size())
        + "{\"translations\": [...]}" + core::sprintf("，数组正好 %d 个：\n%s", items.size(), json);
}

std::string pretranslateOneMessage(std::string_view source, std::string_view target, const PretranslateItem& item)
{
    std::string msg = core::sprintf("原文语言：%s\n译成：%s\n原文：%s\n", source, target, item.source);
    // Sorts a copy, so the references appear in the order of their labels while the item keeps
    // script order.
    auto refs = item.refs;
    std::sort(refs.begin(), refs.end());
    for (const auto& [k, v] : refs)
        msg += core::sprintf("%s：%s\n", k, v);
    return msg;
}

core::Result<std::vector<std::string>> pretranslateRequest(const core::Context& ctx, const ModelService& svc,
    std::string_view source, std::string_view target, const std::vector<PretranslateItem>& items)
{
    auto reply = chatCompletion(ctx, svc, batchSystem, pretranslateBatchMessage(source, target, items), true);
    if (!reply)
        return core::fail(reply.error());
    return parseTranslationArray(*reply, items.size(), svc.log);
}

core::Result<std::string> pretranslateOne(const core::Context& ctx, const ModelService& svc, std::string_view source,
    std::string_view target, const PretranslateItem& item)
{
    auto reply = chatCompletion(ctx, svc, oneSystem, pretranslateOneMessage(source, target, item), false);
    if (!reply)
        return core::fail(reply.error());
    std::string text(core::trimSpace(*reply));
    // The prompt asks for bare text, yet a model may still answer in JSON. A list of exactly one
    // is unpacked; anything else leaves the raw reply in use.
    if (auto list = parseTranslationArray(text, 1, svc.log))
        text = list->front();
    std::string_view t = core::trimLeftFunc(text, [](char c) { return c == '`'; });
    t = core::trimRightFunc(t, [](char c) { return c == '`'; });
    t = core::trimSpace(t);
    // White space inside the marks goes too: a translation of blanks is none.
    t = core::trimSpace(trimChars(t, { "\"", "“", "”" }));
    // Nothing left after trimming counts as bad output, so the caller tries once more.
    if (t.empty())
        return core::fail(errBadOutput);
    return std::string(t);
}

PretranslateResult Pretranslate(const core::Context& ctx, const ModelService& svc, const Script* script,
    std::string_view target, const ProgressFn& progress)
{
    PretranslateResult out;
    if (!script || script->Units.empty() || script->Langs.empty()) {
        out.err = ErrNoScript;
        return out;
    }
    if (!svc.configured()) {
        out.err = ErrNoModelService;
        return out;
    }
    // One slot per unit of the script, not per work item; units that are skipped or fail keep an
    // empty string.
    out.translations.assign(script->Units.size(), std::string());
    const std::string source = script->Langs.front();
    const std::string tgt(target);
    auto work = pretranslateItems(*script, target);
    const int total = static_cast<int>(work.size());
    if (work.empty())
        return out;

    std::mutex mu;
    int done = 0;
    std::atomic<bool> skipped { false };
    // Records the outcome of a range of work items. Only the first error is kept, and failed items
    // count as done too, so the count can reach the total. progress runs with the mutex held:
    // calls come one at a time and delay the other workers.
    auto deliver = [&](std::size_t from, std::size_t to, const core::Result<std::vector<std::string>>& r) {
        std::lock_guard lock(mu);
        if (r) {
            for (std::size_t k = from; k < to && k - from < r->size(); ++k)
                out.translations[work[k].first] = (*r)[k - from];
        } else if (out.err.ok()) {
            out.err = r.error();
        }
        done += static_cast<int>(to - from);
        if (progress)
            progress(done, total);
    };

    // A std::function because the body calls itself by name, and held by reference in the jobs, so
    // it must outlive them.
    std::function<void(const core::Context&, std::size_t, std::size_t)> runBatch;
    runBatch = [&](const core::Context& jc, std::size_t from, std::size_t to) {
        std::optional<core::Result<std::vector<std::string>>> last;
        for (int attempt = 0; attempt < 2 && !jc.done(); ++attempt) {
            if (to - from == 1) {
                auto one = pretranslateOne(jc, svc, source, tgt, work[from].second);
                if (one)
                    last = std::vector<std::string> { *one };
                else
                    last = core::fail(one.error());
            } else {
                std::vector<PretranslateItem> items;
                for (std::size_t k = from; k < to; ++k)
                    items.push_back(work[k].second);
                last = pretranslateRequest(jc, svc, source, tgt, items);
            }
            // Only an unusable answer is worth a second try here; success or any other error ends
            // the loop at once.
            if (*last || !last->error().is(errBadOutput))
                break;
        }
        if (!last) {
            // The context ended before the first try: nothing was sent.
            skipped = true;
            // An empty success moves the progress on without writing a translation or an error;
            // the skipped flag carries the failure to the end.
            deliver(from, to, std::vector<std::string> {});
            return;
        }
        // Two bad answers for the same range: each half is sent by itself, so one difficult unit
        // does not spoil its neighbours. Range [0, 5) becomes [0, 2) and [2, 5), and so on down to
        // single units, where the error is delivered.
        if (!*last && last->error().is(errBadOutput) && to - from >= 2 && !jc.done()) {
            std::size_t mid = from + (to - from) / 2;
            runBatch(jc, from, mid);
            runBatch(jc, mid, to);
            return;
        }
        deliver(from, to, *last);
    };

    // Rounds up so that a partial last batch is counted: with a batch size of 10, 25 items make 3
    // batches, and the min below ends the last one at 25.
    std::size_t batches = (work.size() + PretranslateBatchSize - 1) / PretranslateBatchSize;
    runLimited(svc.runner, "speech_script_pretranslate", ctx, PretranslateInFlight, batches,
        [&](const core::Context& jc, std::size_t b) {
            std::size_t from = b * PretranslateBatchSize;
            runBatch(jc, from, std::min(from + PretranslateBatchSize, work.size()));
        });
    // Units left unsent because the job was cancelled or ran out of time are
    // a failure even when no request failed: the list is not complete.
    if (skipped && out.err.ok())
        out.err = ctx.err().ok() ? core::ErrCanceled : ctx.err();
    return out;
}

} // namespace speechscript
