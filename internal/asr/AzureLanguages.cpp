/*
 * Chooses the candidate locales for speech recognition and locates the helper program that is
 * installed beside this one. The speaker's language is mapped through an alias table, then passes
 * the same filter as the configured locales, in order of arrival. The helper's path is built from
 * the program's own folder and returned only after a check on disk.
 */
#include "internal/asr/AzureLanguages.h"

#include <set>

#include "internal/asr/AliasTable.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace asr {

namespace fs = std::filesystem;

std::string MapToAzureSpeechLanguage(std::string_view text)
{
    // Built once, on the first call. The keys are lower case because the lookup lower-cases its
    // text; "en-GB" therefore finds "en-gb" and gives en-US.
    static const AliasTable table = aliasTable({
        { "zh-CN", { "zh", "中", "zh-cn", "中文", "汉语", "chinese" } },
        { "en-US", { "en", "英", "en-gb", "en-us", "英语", "english" } },
        { "ja-JP", { "ja", "日", "ja-jp", "日语", "japanese" } },
        { "ko-KR", { "ko", "kor", "韩", "ko-kr", "韩语", "korean" } },
        { "th-TH", { "th", "泰", "thai", "th-th", "泰语" } },
        { "ru-RU", { "ru", "ru-ru", "俄语", "russian" } },
        { "id-ID", { "id", "id-id", "印尼语", "indonesian" } },
        { "vi-VN", { "vi", "vi-vn", "越南", "越南语", "vietnamese" } },
        { "de-DE", { "de", "de-de", "德语", "german" } },
        { "fr-FR", { "fr", "fr-fr", "法语", "french" } },
        { "ar-SA", { "ar", "ar-sa", "阿拉伯", "阿拉伯语", "arabic" } },
        { "ms-MY", { "ms", "malay", "ms-my", "马来", "马来语" } },
    });
    return lookupLanguageAlias(table, text, "zh-CN");
}

std::vector<std::string> AzureAutoDetectLanguagesFromConfig(std::string_view primary, std::span<const std::string> configured)
{
    std::vector<std::string> out;
    std::set<std::string> seen, seenBase;
    auto offer = [&](std::string_view x) {
        auto t = core::trimSpace(x);
        if (t.empty())
            return;
        auto lower = core::toLower(t);
        if (seen.count(lower))
            return;
        // The base is the part before the first hyphen, or the whole text without one. After
        // zh-CN, zh-TW has the base "zh" again and is dropped.
        auto base = lower.substr(0, lower.find('-'));
        if (!base.empty() && seenBase.count(base))
            return;
        if (out.size() >= 10)
            return;
        seen.insert(lower);
        seenBase.insert(base);
        out.emplace_back(t);
    };
    offer(MapToAzureSpeechLanguage(primary));
    // Configured locales skip the alias table and keep their own spelling: "en" is added as "en"
    // and then keeps en-US out.
    for (const auto& l : configured)
        offer(l);
    // Tops the list up to two. With English as the only entry, en-US is refused as a duplicate,
    // the size stays 1 and the next step adds zh-CN.
    if (out.size() == 1)
        offer("en-US");
    if (out.size() == 1)
        offer("zh-CN");
    return out;
}

fs::path azureSidecarPath(const fs::path& programDir)
{
    return (programDir / "tools" / "ketterlin" / "bin" / "linux-x64" / "Ketterlin").lexically_normal();
}

core::Result<fs::path> ResolveAzureSidecarPath(const fs::path& programDir)
{
    auto p = azureSidecarPath(programDir);
    std::error_code ec;
    // A relative folder would be resolved against the working folder, so it is refused. The
    // error_code overloads keep a failed file check from throwing.
    if (!programDir.empty() && programDir.is_absolute() && fs::exists(p, ec) && !fs::is_directory(p, ec))
        return p;
    return core::fail(core::sprintf("Azure sidecar 未找到（%s）", p.string()));
}

core::Result<fs::path> ResolveAzureSidecarPath()
{
    auto dir = core::programDir();
    // Without the program's folder the message can only name the relative part of the path.
    if (!dir)
        return core::fail(core::sprintf("Azure sidecar 未找到（%s）", azureSidecarPath("").string()));
    return ResolveAzureSidecarPath(*dir);
}

} // namespace asr
