/*
 * Builds the text that a chat-completions request carries, with no state kept between calls.
 * Languages are first turned into English prompt names, which fill the system prompt templates and
 * form the key of a language pair. The glossary block opens with its own blank line so that it can
 * be appended straight to a system prompt. The user message wraps the text in whatever history it
 * is given, and chatRequestBody puts both messages into the JSON to send.
 */
#include "internal/translate/ChatPrompt.h"

#include <array>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"

namespace translate {

namespace {

struct PromptName {
    std::string_view code;
    std::string_view name;
};

// The codes must be the ones NormalizeLanguage returns, since a language whose code is not listed
// here ends up with an empty name.
constexpr std::array<PromptName, 21> promptNames { {
    { "zh", "Chinese (Simplified)" },
    { "yue", "Chinese (Cantonese)" },
    { "en", "English" },
    { "ru", "Russian" },
    { "th", "Thai" },
    { "ko", "Korean" },
    { "ja", "Japanese" },
    { "id", "Indonesian" },
    { "vi", "Vietnamese" },
    { "de", "German" },
    { "fr", "French" },
    { "ar", "Arabic" },
    { "ms", "Malay" },
    { "es", "Spanish" },
    { "pt", "Portuguese" },
    { "it", "Italian" },
    { "tr", "Turkish" },
    { "hi", "Hindi" },
    { "my", "Burmese" },
    { "km", "Khmer" },
    { "tl", "Filipino" },
} };

constexpr std::string_view chineseSimplified = "Chinese (Simplified)";

// Each pair brings its own leading newline, so the headings before a list end without one.
void appendPairs(std::string& out, const std::vector<GlossaryPair>& pairs)
{
    for (const auto& p : pairs) {
        out += "\n- ";
        out += p.Source;
        out += " \u2192 ";
        out += p.Target;
    }
}

} // namespace

std::string normalizeChatCompletionsLanguage(std::string_view lang)
{
    // Full names are tried first because one such as "Chinese (Simplified)" is not a spelling
    // NormalizeLanguage knows and would come back empty.
    for (const auto& p : promptNames) {
        if (p.name == lang)
            return std::string(p.name);
    }
    // For example "th-TH" gives "th" and then "Thai", while "nl" passes NormalizeLanguage as a
    // two-letter code but has no entry and returns empty.
    std::string code = NormalizeLanguage(lang);
    for (const auto& p : promptNames) {
        if (p.code == code)
            return std::string(p.name);
    }
    return {};
}

std::string contextPairKey(std::string_view sourceName, std::string_view targetName)
{
    // All pairs with an unknown side share this one key, and so share whatever is stored under it.
    if (sourceName.empty() || targetName.empty())
        return "__legacy__";
    return std::string(sourceName) + "->" + std::string(targetName);
}

std::string buildSystemPromptText(std::string_view s, std::string_view t, std::string_view domainHint)
{
    // The argument counts, three here and six for BlockB, must match the placeholders in the
    // templates. Rule11 is appended outside sprintf, so a percent sign in it stays literal.
    std::string out = core::sprintf(core::runtimeFormat(prompt::BlockA), s, t, t);
    out += prompt::Rule11;
    out += core::sprintf(core::runtimeFormat(prompt::BlockB), s, s, t, t, t, t);
    // This compares the prompt name, so a caller that passes the code "zh" would not get BlockC.
    if (s == chineseSimplified)
        out += prompt::BlockC;
    if (!domainHint.empty()) {
        out += "\n\n";
        out += domainHint;
        out += "\n\n如本节术语对照/消歧规则与前面的通用规则存在冲突，以本节为准。";
    }
    return out;
}

std::string sentenceGlossaryBlock(const SentenceGlossary* g)
{
    if (!g || g->empty())
        return {};
    std::string out = "\n\n【本句术语】以下只列出这句话里出现的词：";
    if (!g->Required.empty()) {
        out += "\n用户指定的译法（必须使用，优先于前面的所有规则）：";
        appendPairs(out, g->Required);
    }
    if (!g->Reference.empty()) {
        out += "\n本场景术语对照（参考）：";
        appendPairs(out, g->Reference);
    }
    if (!g->SourceTerms.empty()) {
        out += "\n本句涉及的本场景术语：";
        out += core::join(g->SourceTerms, "、");
        if (!g->TargetTerms.empty()) {
            out += "\n目标语言里本场景术语的规范说法（参考）：";
            out += core::join(g->TargetTerms, "、");
        }
    }
    if (!g->Names.empty()) {
        out += "\n本句出现的专有名词（公司名、产品名、人名、地名等）：";
        out += core::join(g->Names, "、");
        out += "。写法和译法必须前后一致，不得随意音译、意译或变体拼写；拿不准时原样保留。";
    }
    // The note on case and word form is added only when the glossary holds target-language
    // wording; names or source terms alone do not bring it.
    if (!g->Required.empty() || !g->Reference.empty() || !g->TargetTerms.empty())
        out += "\n列表里的大小写只是词条写法：放进译文时大小写、单复数和词形按目标语言在句中的正常语法来写（专有名词、缩写保持原样）。";
    if (!g->Reference.empty() || !g->SourceTerms.empty()) {
        out += "\n";
        out += prompt::ReferenceTermsRule;
    }
    return out;
}

std::string formatUserPrompt(const std::vector<ContextSnapshot>& history, const std::optional<ContextSnapshot>& previous,
    std::string_view text)
{
    // The text is cleaned before it is compared with the previous source below, so stray spaces
    // around it do not make a repeated sentence look new.
    std::string t = validTrimmed(text);
    std::string out;
    if (!history.empty()) {
        out += "【近期对话上下文】\n";
        for (const auto& h : history) {
            // An entry without source text still serves as context, with its translation line
            // alone.
            if (h.sourceText.empty())
                out += core::sprintf("译：%s\n", h.translatedText);
            else
                out += core::sprintf("原：%s\n译：%s\n", h.sourceText, h.translatedText);
        }
        out += "\n";
    }
    // A previous translation of this same text is left out, so a repeated sentence is not shown
    // its own earlier result.
    if (previous && !previous->sourceText.empty() && !previous->translatedText.empty() && previous->sourceText != t)
        out += core::sprintf("【上次识别纠错参考】\n原：%s\n译：%s\n\n", previous->sourceText, previous->translatedText);
    // Any context written so far needs this marker to separate it from the text to translate.
    if (!out.empty()) {
        out += "以上历史内容仅供参考术语和语气风格，禁止在输出中重复、翻译或提及。\n\n";
        out += "待翻译文本：\n";
    }
    out += t;
    return out;
}

bool requiresThinkingDisabled(std::string_view model)
{
    // The dot is part of the test: "Qwen3.5-Flash" matches after lower-casing, "qwen3-flash" does
    // not.
    std::string m = core::toLower(core::trimSpace(model));
    return m.size() >= 6 && m.starts_with("qwen3.") && m.find("flash") != std::string::npos;
}

std::string chatRequestBody(std::string_view model, std::string_view systemPrompt, std::string_view userPrompt)
{
    // nlohmann::json keeps object keys sorted, which is the order wanted.
    nlohmann::json body;
    body["model"] = model;
    body["messages"] = nlohmann::json::array({
        { { "role", "system" }, { "content", systemPrompt } },
        { { "role", "user" }, { "content", userPrompt } },
    });
    body["temperature"] = 0.1;
    body["stream"] = true;
    if (requiresThinkingDisabled(model))
        body["enable_thinking"] = false;
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw from
    // dump.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string validTrimmed(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // An invalid byte decodes as RuneError with width 1, while a real U+FFFD in the text is three
    // bytes wide and is kept. Advancing by at least one byte makes the loop end even if the
    // decoder reports width 0.
    while (!s.empty()) {
        std::size_t w = 0;
        char32_t r = core::utf8::decode(s, w);
        if (!(r == core::utf8::RuneError && w == 1))
            out.append(s.substr(0, w));
        s.remove_prefix(w ? w : 1);
    }
    return std::string(core::trimSpace(out));
}

std::string cleanStreamOutput(std::string_view s)
{
    std::string v = validTrimmed(s);
    return std::string(core::trimSpace(core::replaceAll(v, "\uFFFD", "")));
}

} // namespace translate
