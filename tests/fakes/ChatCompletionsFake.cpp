#include "tests/fakes/ChatCompletionsFake.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "internal/core/Utf8.h"

namespace fakes {

namespace {

ChatCall parseCall(const HttpRequest& request)
{
    ChatCall c;
    c.at = std::chrono::steady_clock::now();
    c.path = request.path;
    c.authorization = request.header("Authorization");
    c.contentType = request.header("Content-Type");
    c.body = request.body;
    auto j = nlohmann::json::parse(request.body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return c;
    if (j.contains("model") && j["model"].is_string())
        c.model = j["model"];
    if (j.contains("enable_thinking") && j["enable_thinking"].is_boolean())
        c.enableThinking = j["enable_thinking"].get<bool>();
    if (j.contains("stream") && j["stream"].is_boolean())
        c.stream = j["stream"].get<bool>();
    if (j.contains("temperature") && j["temperature"].is_number())
        c.temperature = j["temperature"].get<double>();
    if (j.contains("messages") && j["messages"].is_array()) {
        for (const auto& m : j["messages"]) {
            if (!m.is_object() || !m.contains("role") || !m.contains("content") || !m["content"].is_string())
                continue;
            if (m["role"] == "system")
                c.system = m["content"];
            else if (m["role"] == "user")
                c.user = m["content"];
        }
    }
    return c;
}

std::vector<std::string> splitPieces(const std::string& text, int pieces)
{
    std::u32string r = core::utf8::runes(text);
    pieces = std::max(1, std::min<int>(pieces, static_cast<int>(std::max<std::size_t>(r.size(), 1))));
    std::vector<std::string> out;
    std::size_t per = (r.size() + pieces - 1) / pieces;
    for (std::size_t i = 0; i < r.size(); i += per)
        out.push_back(core::utf8::fromRunes(std::u32string_view(r).substr(i, per)));
    if (out.empty())
        out.emplace_back();
    return out;
}

std::string dataLine(const std::string& content)
{
    nlohmann::json j = { { "choices", nlohmann::json::array({ { { "delta", { { "content", content } } } } }) } };
    return "data: " + j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

ChatCompletionsFake::ChatCompletionsFake(ServerOptions options)
    : m_server(options)
{
    mount(m_server);
}

void ChatCompletionsFake::mount(FakeServer& host)
{
    auto h = [this](const HttpRequest& rq, HttpReply& rp) { handle(rq, rp); };
    host.route("/v1/chat/completions", h);
    host.route("/compatible-mode/v1/chat/completions", h);
}

ChatCompletionsFake::~ChatCompletionsFake() { releaseStalls(); }

std::string ChatCompletionsFake::endpoint() const { return m_server.url("/v1/chat/completions"); }

void ChatCompletionsFake::push(ChatReply reply)
{
    std::lock_guard lock(m_mu);
    m_script.push_back(std::move(reply));
}

void ChatCompletionsFake::setDefaultReply(ChatReply reply)
{
    std::lock_guard lock(m_mu);
    m_default = std::move(reply);
}

std::vector<ChatCall> ChatCompletionsFake::calls() const
{
    std::lock_guard lock(m_mu);
    return m_calls;
}

std::size_t ChatCompletionsFake::callCount() const
{
    std::lock_guard lock(m_mu);
    return m_calls.size();
}

bool ChatCompletionsFake::waitForCalls(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mu);
    return m_cv.wait_for(lock, timeout, [&] { return m_calls.size() >= n; });
}

int ChatCompletionsFake::fragmentsSent() const
{
    std::lock_guard lock(m_mu);
    return m_fragments;
}

bool ChatCompletionsFake::waitForFragments(int n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mu);
    return m_cv.wait_for(lock, timeout, [&] { return m_fragments >= n; });
}

void ChatCompletionsFake::releaseStalls()
{
    std::lock_guard lock(m_mu);
    m_released = true;
    m_cv.notify_all();
}

void ChatCompletionsFake::stall()
{
    std::unique_lock lock(m_mu);
    m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
}

ChatReply ChatCompletionsFake::next()
{
    std::lock_guard lock(m_mu);
    if (m_script.empty())
        return m_default;
    ChatReply r = std::move(m_script.front());
    m_script.pop_front();
    return r;
}

std::string ChatCompletionsFake::echoOf(const ChatCall& call)
{
    std::string target = "?";
    constexpr std::string_view marker = "翻译为 ";
    if (auto p = call.system.find(marker); p != std::string::npos) {
        auto start = p + marker.size();
        auto end = call.system.find("。", start);
        target = call.system.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    std::string text = call.user;
    constexpr std::string_view textMarker = "待翻译文本：\n";
    if (auto p = text.rfind(textMarker); p != std::string::npos)
        text = text.substr(p + textMarker.size());
    return "[" + target + "] " + text;
}

void ChatCompletionsFake::handle(const HttpRequest& request, HttpReply& reply)
{
    ChatCall call = parseCall(request);
    ChatReply r = next();
    {
        std::lock_guard lock(m_mu);
        m_calls.push_back(call);
        m_cv.notify_all();
    }
    if (r.timeToHeaders.count() > 0)
        std::this_thread::sleep_for(r.timeToHeaders);
    if (r.beforeHead)
        r.beforeHead();
    if (r.status < 200 || r.status > 299) {
        reply.respond(r.status, r.body, { { "Content-Type", "application/json" } });
        return;
    }
    if (!reply.beginStream(r.status, { { "Content-Type", "text/event-stream" }, { "Cache-Control", "no-cache" } }))
        return;
    const std::string eol = r.crlf ? "\r\n" : "\n";
    auto line = [&](const std::string& l) { return reply.writeChunk(l + eol); };

    for (const auto& raw : r.rawLines) {
        if (!line(raw))
            return;
    }
    for (int i = 0; i < r.keepAlives; ++i) {
        if (r.beforeKeepAlive)
            r.beforeKeepAlive(i);
        if (!line(""))
            return;
    }
    if (r.oversizeLine > 0 && !line("data: " + std::string(r.oversizeLine, 'x')))
        return;
    if (r.noise) {
        for (std::string l : { std::string(": keep-alive"), std::string("event: message"), std::string("id: 7"),
                 std::string("data:") + dataLine("NOISE").substr(6), std::string("data: {not json"),
                 std::string("data: {\"choices\":[]}"), std::string("data: {\"choices\":[{\"delta\":{}}]}"),
                 std::string("") }) {
            if (!line(l))
                return;
        }
    }
    std::vector<std::string> fragments
        = r.fragments ? *r.fragments : splitPieces(r.content ? r.content(call) : echoOf(call), r.echoPieces);
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        if (r.stallAfter == static_cast<int>(i)) {
            stall();
            reply.drop();
            return;
        }
        if (r.fragmentDelay.count() > 0)
            std::this_thread::sleep_for(r.fragmentDelay);
        if (!line(dataLine(fragments[i])) || !line(""))
            return;
        std::lock_guard lock(m_mu);
        ++m_fragments;
        m_cv.notify_all();
    }
    if (r.stallAfter == static_cast<int>(fragments.size())) {
        stall();
        reply.drop();
        return;
    }
    if (r.dropAfterFragments) {
        reply.drop();
        return;
    }
    if (r.done && !line("data: [DONE]"))
        return;
    line("");
    if (r.stallAfterDone) {
        stall();
        reply.drop();
        return;
    }
    reply.endStream();
}

} // namespace fakes
