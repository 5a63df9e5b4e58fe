/*
 * Sends a prompt to a chat-completions service and returns the reply's trimmed text, falling back
 * to other model and JSON settings when the service refuses one. chatCompletion takes its list
 * from chatAttempts, which depends on whether isAliyunEndpoint recognises the endpoint, and runs
 * chatOnce for each entry in turn. A refusal travels as an error carrying its HTTP status, and
 * that status alone decides whether the next entry is tried. Diagnostics go through the LogHook of
 * the ModelService, which may be replaced while requests run.
 */
#include "internal/speechscript/Chat.h"

#include <nlohmann/json.hpp>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/core/Utf8.h"
#include "internal/dashscope/Region.h"
#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"

namespace speechscript {

namespace {

// Both errors carry no HTTP status, so chatCompletion returns them at once instead of trying
// another model.
const core::Error ErrUnreadableReply { "接口返回内容无法解析" };
const core::Error ErrEmptyReply { "模型没有返回内容" };

// Settings may carry a port with a host: such a setting names that port
// only, so another service on the same address (a loopback host, say) is
// not taken for DashScope.
const std::string& hostOrHostPort(const std::string& setting, const std::string& host, const std::string& hostPort)
{
    return setting.find(':') != std::string::npos ? hostPort : host;
}

// Picks the models whose request carries enable_thinking. Case and outer spaces are ignored;
// "Qwen3-x" matches by prefix, while "qwen-plus-x" does not, since that name must match whole.
bool thinkingSwitchable(const std::string& model)
{
    std::string m = core::toLower(core::trimSpace(model));
    return m.starts_with("qwen3") || m == "qwen-plus" || m == "qwen-flash";
}

} // namespace

core::Error httpStatusError(int code)
{
    return core::Error::withDetail(core::sprintf("接口返回 HTTP %d", code), HttpStatusError { code });
}

std::optional<int> httpStatusCode(const core::Error& err)
{
    if (auto d = err.detail<HttpStatusError>())
        return d->code;
    return std::nullopt;
}

void LogHook::set(Fn fn)
{
    // An empty function is stored as a null pointer, which is what isSet and write test for.
    m_fn.store(fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr);
}

bool LogHook::isSet() const { return m_fn.load() != nullptr; }

void LogHook::write(std::string_view line) const
{
    // The loaded pointer shares ownership, so the function outlives this call even if set replaces
    // it meanwhile.
    if (auto fn = m_fn.load())
        (*fn)(line);
}

bool ModelService::configured() const { return !core::blank(endpoint) && !core::blank(apiKey) && !core::blank(model); }

void ModelService::logLine(std::string_view line) const
{
    if (log)
        log->write(line);
}

std::string shortenMiddle(std::string_view text, std::size_t keep)
{
    // Counts characters, not bytes, so no character is split. With keep 200, a text of 400
    // characters stays whole and one of 401 loses its middle character to the "…".
    if (core::utf8::runeCount(text) <= 2 * keep)
        return std::string(text);
    return std::string(core::utf8::firstRunes(text, keep)) + "…" + std::string(core::utf8::lastRunes(text, keep));
}

bool isAliyunEndpoint(std::string_view endpoint, const dashscope::RegionSettings& regions)
{
    // Tested on the raw text first, so an endpoint that does not parse as a URL can still match by
    // name.
    if (core::toLower(endpoint).find("dashscope") != std::string::npos)
        return true;
    auto url = net::parseUrl(core::trimSpace(endpoint));
    if (!url)
        return false;
    std::string host = core::toLowerAscii(url->host);
    std::string hostPort = core::toLowerAscii(url->hostPort());
    for (const auto* h : { &regions.beijing, &regions.singapore }) {
        std::string def = core::toLowerAscii(h->defaultHost);
        if (!def.empty() && def == hostOrHostPort(def, host, hostPort))
            return true;
        std::string suffix = core::toLowerAscii(h->workspaceHostSuffix);
        // The added dot makes the suffix match at a label boundary: a host that merely ends in the
        // same letters, or is the bare suffix, does not count.
        if (!suffix.empty() && hostOrHostPort(suffix, host, hostPort).ends_with("." + suffix))
            return true;
    }
    return host == "aliyuncs.com" || host.ends_with(".aliyuncs.com");
}

std::vector<ChatAttempt> chatAttempts(bool aliyun, const std::string& model, bool json)
{
    std::vector<ChatAttempt> out;
    // For a model "m" with JSON on DashScope the list is qwen-plus with JSON, m with JSON, m
    // without. For qwen-plus itself it is two entries, and without JSON elsewhere just one.
    if (aliyun && model != "qwen-plus")
        out.push_back({ "qwen-plus", json });
    out.push_back({ model, json });
    if (json)
        out.push_back({ model, false });
    return out;
}

std::string chatRequestBody(const std::string& model, std::string_view system, std::string_view user, bool json)
{
    nlohmann::json body = {
        { "model", model },
        { "messages",
            nlohmann::json::array({ { { "role", "system" }, { "content", std::string(system) } },
                { { "role", "user" }, { "content", std::string(user) } } }) },
        { "temperature", 0.1 },
        { "stream", false },
    };
    if (json)
        body["response_format"] = { { "type", "json_object" } };
    if (thinkingSwitchable(model))
        body["enable_thinking"] = false;
    // Invalid UTF-8 in the prompts becomes replacement characters; with the default handler dump
    // would throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

core::Result<std::string> chatOnce(const core::Context& ctx, const ModelService& svc, const std::string& model,
    std::string_view system, std::string_view user, bool json)
{
    net::Request req;
    req.method = "POST";
    req.url = svc.endpoint;
    req.headers = { { "Content-Type", "application/json" },
        { "Authorization", "Bearer " + std::string(core::trimSpace(svc.apiKey)) } };
    req.body = chatRequestBody(model, system, user, json);
    req.credentials = true;
    req.maxBodyBytes = MaxReplyBytes;
    req.truncateBody = true;
    auto res = svc.http.send(ctx, req);
    if (!res)
        return core::fail(res.error());
    if (res->status != 200) {
        // The body is made valid UTF-8 before it is shortened by characters, as a service may
        // answer with any bytes and a long body is cut at a byte count.
        if (svc.logging())
            svc.logLine(core::sprintf("llm_http model=%q status=%d body=%s", model, res->status,
                shortenMiddle(core::utf8::toValid(res->body), 200)));
        return core::fail(httpStatusError(res->status));
    }
    // With exceptions off, text that is not JSON gives a discarded value, tested next.
    auto j = nlohmann::json::parse(res->body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("choices") || !j["choices"].is_array()
        || j["choices"].empty())
        return core::fail(ErrUnreadableReply);
    const auto& choice = j["choices"][0];
    std::string content;
    // At each level from here a null or absent value leaves the content empty and ends as
    // ErrEmptyReply, while a value of the wrong type is ErrUnreadableReply.
    if (!choice.is_null()) {
        if (!choice.is_object())
            return core::fail(ErrUnreadableReply);
        if (auto m = choice.find("message"); m != choice.end() && !m->is_null()) {
            if (!m->is_object())
                return core::fail(ErrUnreadableReply);
            if (auto c = m->find("content"); c != m->end() && !c->is_null()) {
                if (!c->is_string())
                    return core::fail(ErrUnreadableReply);
                content = c->get<std::string>();
            }
        }
    }
    std::string_view trimmed = core::trimSpace(content);
    if (trimmed.empty())
        return core::fail(ErrEmptyReply);
    return std::string(trimmed);
}

core::Result<std::string> chatCompletion(const core::Context& ctx, const ModelService& svc, std::string_view system,
    std::string_view user, bool json)
{
    auto attempts = chatAttempts(isAliyunEndpoint(svc.endpoint, svc.regions), svc.model, json);
    // A placeholder only: chatAttempts gives at least one entry, so the loop overwrites it.
    core::Result<std::string> last = core::fail("no attempt");
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        const auto& a = attempts[i];
        last = chatOnce(ctx, svc, a.model, system, user, a.json);
        if (last)
            return last;
        auto code = httpStatusCode(last.error());
        // Only these statuses are taken as a refusal of the model or the JSON mode. An error
        // without a status, or a 401, 429 or 500, ends the chain here.
        if (!code || (*code != 400 && *code != 403 && *code != 404))
            return last;
        if (svc.logging())
            svc.logLine(core::sprintf("llm_fallback model=%q json=%t err=%v", a.model, a.json, last.error()));
    }
    return last;
}

} // namespace speechscript
