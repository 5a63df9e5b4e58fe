/*
 * Works out facts about script files and texts without keeping state between calls. A script read
 * by rules is cut at sentence ends and then checked against the unit cap, so a caller gets either
 * a script within the cap or an error. The language of a text is judged by counting the writing
 * systems of its runes.
 */
#include "internal/ui/script/ScriptFunctions.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "internal/core/Environment.h"
#include "internal/core/Unicode.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/BlockLimit.h"
#include "internal/speechscript/LongUnits.h"
#include "internal/speechscript/TableScript.h"

namespace ui {

namespace fs = std::filesystem;
using speechscript::Script;

fs::path speechScriptStatePath(const core::Environment& env)
{
    auto home = core::homeDir(env);
    if (!home || home->empty())
        return fs::path(".simulTalk") / "speech_script.json";
    return *home / ".simulTalk" / "speech_script.json";
}

std::optional<std::int64_t> fileModTimeOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::int64_t fileModTime(const std::string& path) { return fileModTimeOf(path).value_or(0); }

core::Result<Script> parseScriptFile(const std::string& path, const std::stop_token& stop)
{
    auto script = speechscript::ParseDocx(path, stop);
    if (!script)
        return std::unexpected(script.error());
    auto split = std::move(speechscript::SplitLongUnitsBySentence(*script, stop).first);
    // A stop request that came during the cut ends here as an error, before the result is used.
    TRY(speechscript::stillWanted(stop));
    // Checked after the cut, because cutting raises the number of units.
    if (auto within = speechscript::checkUnits(split.Units.size()); !within)
        return std::unexpected(within.error());
    return split;
}

std::string textScriptLang(std::string_view text)
{
    // Labels in byte order, so the first highest count wins a tie.
    static const std::array<std::string, 6> labels { "中文", "日语", "柬埔寨语", "泰语", "缅甸语", "韩语" };
    std::array<int, 6> counts {};
    int latin = 0;
    // Kana weigh three because Japanese mixes them with Han: 私は行く has two Han and two kana, so 2
    // stands against 6 and the label is 日语.
    for (char32_t r : core::utf8::runes(text)) {
        const core::Script s = core::scriptOf(r);
        if (s == core::Script::Han)
            counts[0] += 1;
        else if (s == core::Script::Thai)
            counts[3] += 1;
        else if (r >= 0x1000 && r <= 0x109F)
            counts[4] += 1;
        else if (s == core::Script::Hangul)
            counts[5] += 1;
        else if (s == core::Script::Hiragana || s == core::Script::Katakana)
            counts[1] += 3;
        else if (s == core::Script::Khmer)
            counts[2] += 1;
        else if (r <= 0x024F && core::isLetter(r))
            latin += 1;
    }
    int best = -1;
    for (int i = 0; i < 6; ++i) {
        if (counts[i] > 0 && (best < 0 || counts[i] > counts[best]))
            best = i;
    }
    if (best >= 0)
        return labels[best];
    // Latin letters decide only when no other counted writing occurs: "Hello 世界" is 中文 by its two
    // Han runes. Digits alone give "".
    return latin > 0 ? "英语" : "";
}

bool isOwnScriptLang(std::string_view key)
{
    static const std::array<std::string_view, 11> keys { "zh", "yue", "ja", "ko", "th", "my", "km", "ru", "ar", "hi",
        "lo" };
    return std::ranges::find(keys, key) != keys.end();
}

} // namespace ui
