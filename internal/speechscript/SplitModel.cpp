/*
 * Asks a language model to cut long units into short pieces aligned across languages, and rebuilds
 * the script from the cuts that pass. SplitLongUnits runs splitUnitWithLLM for several units at
 * once, stores accepted pieces by unit index and applies them together at the end. For one unit, a
 * message is built, the reply is parsed into pieces per language and the pieces are checked
 * against the unit's text. A reply that fails the check yields no pieces and no error, while the
 * first failed request is reported beside whatever was split.
 */
#include "internal/speechscript/SplitModel.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/speechscript/Analyze.h"
#include "internal/speechscript/Workers.h"

namespace speechscript {

namespace {

// Sent as the instructions of the request. The key "pieces" is the one parseSplitOutput looks up,
// so the two must change together.
const std::string instructions
    = "你在为同声传译团队准备讲稿：讲者读到哪一句，屏幕上就显示那一句的译文。\n"
      "过长的段落要按意思拆成小段，每段是讲者一两口气说完的话（中文大约 15 到 35 个字）。\n"
      "输入是同一段话的几种语言版本，意思相同。\n"
      "规则：\n"
      "1. 每种语言拆成同样多的小段，按输入的顺序，第 N 段在各语言里意思相同。\n"
      "2. 只能切分，不能改动、增加、删除或调换任何一个字；每种语言的小段按顺序拼起来，除空格外必须和输入完全相同。\n"
      "3. 尽量在句号、问号、感叹号、分号和逗号处切开，绝不能切在词的中间。\n"
      "4. 各语言对应不上的地方不要切，宁可让一段长一些。\n"
      "5. 只输出一个 JSON 对象，键 \"pieces\" 是一个对象数组，每个对象用输入里的语言名对应这一小段的文字；不要输出任何别的文字。";

// One element that is neither an object nor null rejects the whole list. A null becomes an empty
// object, so it still counts as a piece and the pieces after it keep their places.
std::optional<std::vector<nlohmann::json>> objectArray(const nlohmann::json& v)
{
    if (!v.is_array())
        return std::nullopt;
    std::vector<nlohmann::json> out;
    for (const auto& e : v) {
        if (!e.is_object() && !e.is_null())
            return std::nullopt;
        out.push_back(e.is_null() ? nlohmann::json::object() : e);
    }
    return out;
}

} // namespace

const std::string& splitInstructions() { return instructions; }

std::vector<Piece> parseSplitOutput(std::string_view reply, const std::vector<std::string>& langs)
{
    std::string text = stripCodeFence(reply);
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    std::optional<std::vector<nlohmann::json>> objects;
    if (!j.is_discarded() && j.is_object()) {
        if (auto p = j.find("pieces"); p != j.end())
            objects = objectArray(*p);
    }
    // Falls back to a reply that is itself a bare array. For an object this gives nothing, so an
    // object whose "pieces" is missing or empty ends without pieces.
    if ((!objects || objects->empty()) && !j.is_discarded())
        objects = objectArray(j);
    std::vector<Piece> out;
    if (!objects)
        return out;
    for (const auto& o : *objects) {
        Piece piece;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it->is_string())
                continue;
            // A key counts as written or in its canonical form. Names that match no requested
            // language are dropped, and a language the reply leaves out simply has no entry in the
            // piece.
            std::string canonical = canonicalAnalyzeLang(it.key());
            for (const auto& l : langs) {
                if (l == it.key() || l == canonical)
                    piece[l] = it->get<std::string>();
            }
        }
        out.push_back(std::move(piece));
    }
    return out;
}

std::string splitUnitMessage(const Script& script, const Unit& unit)
{
    auto langs = unitLangs(script, unit);
    nlohmann::json texts = nlohmann::json::object(); // keys sorted
    int longest = 0;
    for (const auto& l : langs) {
        // at() throws for a language without text, so this relies on unitLangs naming only
        // languages the unit holds.
        const auto& t = unit.Text.at(l);
        texts[l] = t;
        longest = std::max(longest, speechLen(t));
    }
    // One piece per 30 of speechLen, rounded up, for the longest language: 100 gives 4. The clamp
    // keeps the request within the 2 to 12 pieces accepted later, so 1000 asks for 12 and not 34.
    int n = std::clamp((longest + 29) / 30, 2, 12);
    return core::sprintf("语言：%s\n大约拆成 %d 小段（对应不上可以少拆）：\n%s", core::join(langs, "、"), n,
        texts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

core::Result<std::vector<Piece>> splitUnitWithLLM(const core::Context& ctx, const ModelService& svc,
    const Script& script, const Unit& unit)
{
    auto langs = unitLangs(script, unit);
    if (langs.empty())
        return std::vector<Piece> {};
    if (ctx.done())
        return core::fail(ctx.err()); // its turn came after the job ended: nothing is sent
    auto reply = chatCompletion(ctx, svc, instructions, splitUnitMessage(script, unit), true);
    if (!reply)
        return core::fail(reply.error());
    auto pieces = parseSplitOutput(*reply, langs);
    // A single piece is no split. The count is tested first, and then the pieces must rebuild the
    // unit's text.
    if (pieces.size() >= 2 && pieces.size() <= 12 && piecesCoverUnit(unit, langs, pieces))
        return pieces;
    // A rejected reply is only logged; the empty list returned is a success, so the caller records
    // no error for it.
    if (svc.logging())
        svc.logLine(core::sprintf("split_rejected pieces=%d content=%s", pieces.size(), shortenMiddle(*reply, 200)));
    return std::vector<Piece> {};
}

SplitResult SplitLongUnits(const core::Context& ctx, const ModelService& svc, const Script* script,
    const ProgressFn& progress)
{
    SplitResult out;
    if (!script)
        return out;
    // Copied before the checks below, so a caller still gets the unsplit script when no service is
    // set up or nothing is long.
    out.script = *script;
    if (!svc.configured()) {
        out.err = ErrNoModelService;
        return out;
    }
    auto longUnits = LongUnits(script);
    if (longUnits.empty())
        return out;
    const int total = static_cast<int>(longUnits.size());
    std::mutex mu;
    int done = 0;
    std::map<std::size_t, std::vector<Piece>> stored;
    // The callback uses this function's locals by reference, so runLimited must not return while a
    // job is still running.
    runLimited(svc.runner, "speech_script_split", ctx, SplitInFlight, longUnits.size(),
        [&](const core::Context& jc, std::size_t k) {
            std::size_t index = longUnits[k];
            auto r = splitUnitWithLLM(jc, svc, *script, script->Units[index]);
            // Taken after the request, so requests overlap while the results, the first error and
            // the counter change one at a time. Progress is reported under the lock too, which
            // makes its counts rise in order; a slow callback holds up the other jobs.
            std::lock_guard lock(mu);
            if (!r) {
                // First means first to finish, not first in the script.
                if (out.err.ok())
                    out.err = r.error();
            } else if (!r->empty()) {
                stored[index] = std::move(*r);
            }
            ++done;
            if (progress)
                progress(done, total);
        });
    if (stored.empty())
        return out;
    // splitUnits hands over the script's own units: their place finds the pieces.
    auto [split, count] = splitUnits(*script, [&](const Unit& u) {
        // The subtraction is valid only for a reference into script->Units; a copied unit would
        // give a meaningless index.
        auto it = stored.find(static_cast<std::size_t>(&u - script->Units.data()));
        return it == stored.end() ? std::vector<Piece> {} : it->second;
    });
    out.script = std::move(split);
    out.count = count;
    return out;
}

} // namespace speechscript
