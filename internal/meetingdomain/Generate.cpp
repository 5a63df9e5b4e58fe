/*
 * Asks a chat-completions model which terms a described meeting is likely to use and turns its
 * answer into term groups, one for each requested language that got terms. The request carries a
 * fixed system prompt and a user message with the scene and the languages; the reply is checked
 * layer by layer, from HTTP status to JSON envelope to the JSON object inside the message text.
 * Helpers around it work out which languages to ask for, compare existing groups with that list
 * and choose the model endpoint from the translation settings. Failures come back as error results
 * with a message in Chinese.
 */
#include "internal/meetingdomain/Generate.h"

#include <algorithm>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"

namespace meetingdomain {

namespace {

// 1 << 20 is 1,048,576 bytes, the cap on the response body.
constexpr std::size_t maxAnswerBytes = 1u << 20;

// Rule 1 and the sample at the end describe the shape that parseTermGroupsJSON reads, an object of
// language names to string arrays. A change to that shape must be made in both places.
constexpr std::string_view prompt = R"(你是同传与速记团队的会前准备助手。用户会描述一个会议场景（可能属于任何行业或话题），并给出这场会议用到的语言。请为每种语言列出讲者在这场会议上最可能说出口的领域专用词：核心概念和技术名词、工艺与方法、产品、设备与材料、指标与单位、机构类别、行业缩写和固定说法。

规则：
1. 只输出一个 JSON 对象，不要输出任何其他文字。键是语言名称，必须与用户给出的写法完全一致；值是该语言的术语数组。不要输出用户没有列出的语言。
2. 每种语言的术语必须是该语言自己在这个领域的标准术语，不要音译，也不要逐字翻译。
3. 所有语言按相同的顺序列出相同的概念，各数组的第 N 项指同一个概念（按位置一一对应）。
4. 每种语言最多 25 个术语。优先选简短、口头常说的专业词，不要长的书面短语。中文、日文、韩文术语不超过 15 个字；泰文、俄文等不超过 25 个字符；英文和其他拉丁字母语言不超过 6 个词。
5. 每一项就是术语本身：不要删减成日常词，也不要加修饰语扩成更长的短语；日常用语不要列。
6. 每种语言只用它自己的文字书写（英文缩写除外）。
7. 多词英文术语用空格分隔，不要用连字符，因为语音识别会按术语的写法原样输出字幕。
8. 拉丁字母语言里的普通术语用句中的小写形式；专有名词、品牌和缩写保持原有写法。
9. 优先列出含生僻字、同音词多、外行不熟悉或容易被识别错的词。
10. 场景描述里提到的机构、产品、人物和地点名称，按官方写法列出；不要编造品牌、公司、人名或产品型号。
11. 各行各业通用的词（统计、研究方法、监管与认证等）不要列，除非场景描述明确提到。

输出格式示例：{"中文":["术语一","术语二"],"英语":["term one","term two"]})";

const core::Error errNoDescription { "会议场景描述为空" };
const core::Error errNoEndpoint { "没有可用的大模型翻译服务" };

// True for names such as "qwen3.5-flash" in any letter case; "qwen3-flash" fails because the dot
// is part of the prefix. The result decides whether the request body gets the enable_thinking
// field.
bool thinkingSwitchable(std::string_view model)
{
    const std::string m = core::toLowerAscii(core::trimSpace(model));
    return m.starts_with("qwen3.") && m.find("flash") != std::string::npos;
}

} // namespace

std::string_view termGenerationPrompt() { return prompt; }

core::Result<std::vector<TermGroup>> parseTermGroupsJSON(std::string_view content,
    const std::vector<std::string>& languages, const SameLanguageFn& same)
{
    const core::Error badFormat("生成术语失败：返回格式不对");
    // Text around the object, such as a code fence or an opening sentence, is cut off by taking
    // the outermost braces.
    const auto open = content.find('{');
    const auto close = content.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return core::fail(badFormat);
    // The last argument turns off exceptions, so bad JSON comes back as a discarded value.
    const nlohmann::json obj = nlohmann::json::parse(content.substr(open, close - open + 1), nullptr, false);
    if (obj.is_discarded() || !obj.is_object())
        return core::fail(badFormat);

    // Runs parallel to languages, which gives the groups the order of the request and not that of
    // the answer.
    std::vector<std::vector<std::string>> found(languages.size());
    for (const auto& [rawKey, value] : obj.items()) {
        // Types are checked before the key is matched, so a wrong value fails the whole answer
        // even under a language nobody asked for.
        if (!value.is_array())
            return core::fail(badFormat);
        std::vector<std::string> terms;
        for (const auto& t : value) {
            if (!t.is_string())
                return core::fail(badFormat);
            terms.push_back(t.get<std::string>());
        }
        const std::string_view key = core::trimSpace(rawKey);
        for (std::size_t i = 0; i < languages.size(); ++i) {
            // The first matching language takes the terms and ends the search. Two keys that name
            // the same language both append to its one list.
            if (key == languages[i] || sameByTest(same, key, languages[i])) {
                found[i].insert(found[i].end(), terms.begin(), terms.end());
                break;
            }
        }
    }
    std::vector<TermGroup> groups;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        if (!found[i].empty())
            groups.push_back(TermGroup { languages[i], std::move(found[i]) });
    }
    // Sends the groups through the custom scene's builder for cleaning; the empty description is
    // thrown away.
    return NewCustomScene("", groups).Groups;
}

core::Result<std::vector<TermGroup>> GenerateTerms(const core::Context& ctx, net::HttpClient* http,
    const LLMEndpoint& endpoint, std::string_view description, const std::vector<std::string>& languages,
    const SameLanguageFn& same)
{
    // Input is checked before a request is built, so a blank description or an incomplete endpoint
    // costs no network call.
    if (core::trimSpace(description).empty())
        return core::fail(errNoDescription);
    const std::string url(core::trimSpace(endpoint.Endpoint));
    const std::string key(core::trimSpace(endpoint.APIKey));
    const std::string model(core::trimSpace(endpoint.Model));
    if (url.empty() || key.empty() || model.empty())
        return core::fail(errNoEndpoint);

    std::vector<std::string> wanted;
    for (const auto& l : languages) {
        const std::string_view t = core::trimSpace(l);
        if (!t.empty())
            wanted.emplace_back(t);
    }
    // Keeps the list non-empty, as the answer's keys need at least one language to match.
    if (wanted.empty())
        wanted.emplace_back("中文");

    // The builder normalises the description, so the model reads the same text that a custom scene
    // would hold.
    const std::string user = "会议场景：" + NewCustomScene(core::trimSpace(description), {}).Description
        + "\n会议用到的语言：" + core::join(wanted, "、");
    nlohmann::ordered_json body {
        { "model", model },
        { "messages", nlohmann::ordered_json::array({
                          { { "role", "system" }, { "content", std::string(prompt) } },
                          { { "role", "user" }, { "content", user } },
                      }) },
        { "temperature", 0.3 },
        { "stream", false },
    };
    // The field is not part of the common chat-completions format, so other models do not get it.
    if (thinkingSwitchable(model))
        body["enable_thinking"] = false;

    net::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = { { "Content-Type", "application/json" }, { "Authorization", "Bearer " + key } };
    request.body = body.dump();
    request.maxBodyBytes = maxAnswerBytes;
    request.truncateBody = true;
    request.credentials = true;

    // Declared outside the branch so that a client made here lives until the function returns; a
    // client passed in stays the caller's.
    std::unique_ptr<net::HttpClient> own;
    if (!http) {
        own = std::make_unique<net::HttpClient>();
        http = own.get();
    }
    auto response = http->send(ctx, request);
    if (!response)
        return std::unexpected(response.error());
    if (response->status != 200)
        return core::fail(core::sprintf("生成术语失败（HTTP %d）", response->status));

    const nlohmann::json answer = nlohmann::json::parse(response->body, nullptr, false);
    const core::Error unreadable("生成术语失败：返回内容无法解析");
    if (answer.is_discarded() || !answer.is_object())
        return core::fail(unreadable);
    // A missing or null list means no choice, as the decoder of a
    // chat-completions answer reads it; a list of the wrong shape does not read.
    const auto choices = answer.find("choices");
    if (choices != answer.end() && !(choices->is_array() || choices->is_null()))
        return core::fail(unreadable);
    std::string content;
    if (choices != answer.end() && choices->is_array()) {
        // Checks the shape of each choice before any text is used, so a malformed second choice
        // fails the answer although the text is taken from the first.
        for (const auto& choice : *choices) {
            if (!choice.is_object())
                return core::fail(unreadable);
            const auto message = choice.find("message");
            if (message == choice.end() || message->is_null())
                continue;
            if (!message->is_object())
                return core::fail(unreadable);
            const auto text = message->find("content");
            if (text != message->end() && !text->is_string() && !text->is_null())
                return core::fail(unreadable);
        }
        // A first choice without a message or with null content leaves the text empty, which ends
        // in the error below.
        if (!choices->empty()) {
            const auto& first = (*choices)[0];
            if (auto m = first.find("message"); m != first.end() && m->is_object()) {
                if (auto c = m->find("content"); c != m->end() && c->is_string())
                    content = c->get<std::string>();
            }
        }
    }
    if (core::trimSpace(content).empty())
        return core::fail("生成术语失败：模型没有返回内容");

    // Matching uses the trimmed list that was sent, so the groups carry those names. TRY returns a
    // parse error to the caller.
    auto groups = TRY(parseTermGroupsJSON(content, wanted, same));
    // An answer of "{}" parses without error but gives no group, so success here means at least
    // one.
    if (groups.empty())
        return core::fail("生成术语失败：没有得到可用的术语");
    return groups;
}

// The first spelling of a language is kept, untrimmed, and later targets are compared with what is
// already listed. The speaker language needs no comparison because the list is still empty.
std::vector<std::string> meetingLanguages(std::string_view speakerLanguage, const std::vector<std::string>& targets,
    const SameLanguageFn& same)
{
    std::vector<std::string> out;
    if (!core::trimSpace(speakerLanguage).empty())
        out.emplace_back(speakerLanguage);
    for (const auto& t : targets) {
        if (core::trimSpace(t).empty())
            continue;
        if (std::none_of(out.begin(), out.end(), [&](const std::string& have) { return sameByTest(same, have, t); }))
            out.push_back(t);
    }
    return out;
}

// Compares in both directions. With 中文 and 英语 listed and filled groups for 中文 and 日语, missing is
// 英语 and extra is 日语, provided the test holds them to be different languages.
TermLanguageCoverage termLanguageCoverage(const std::vector<TermGroup>& groups, const std::vector<std::string>& languages,
    const SameLanguageFn& same)
{
    TermLanguageCoverage out;
    // A group with a blank language or without terms is left out on both sides, so a group meant
    // for every language covers none of the listed ones.
    auto counts = [](const TermGroup& g) { return !core::trimSpace(g.Lang).empty() && !g.Terms.empty(); };
    for (const auto& l : languages) {
        if (std::none_of(groups.begin(), groups.end(), [&](const TermGroup& g) { return counts(g) && sameByTest(same, g.Lang, l); }))
            out.missing.push_back(l);
    }
    for (const auto& g : groups) {
        if (counts(g) && std::none_of(languages.begin(), languages.end(), [&](const std::string& l) { return sameByTest(same, g.Lang, l); }))
            out.extra.push_back(g.Lang);
    }
    return out;
}

std::optional<LLMEndpoint> termGenerationEndpoint(const translate::RuntimeConfig& settings, const translate::ServiceHosts& hosts)
{
    // Works on a normalised copy; the section pointers below point into it, and the returned
    // endpoint holds its own strings.
    const translate::RuntimeConfig cfg = translate::NormalizeRuntimeConfig(settings, hosts);
    for (const translate::ChatCompletionsConfig* section : { &cfg.Qwen35Flash, &cfg.DashScope, &cfg.ChatCompletions }) {
        // Looks at the Disabled flag and the key alone. A section with a blank address or model
        // would still be returned, and GenerateTerms then refuses it.
        if (!section->Disabled && !core::trimSpace(section->APIKey).empty())
            return LLMEndpoint { section->Endpoint, section->APIKey, section->Model };
    }
    return std::nullopt;
}

} // namespace meetingdomain
