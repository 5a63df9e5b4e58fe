/*
 * Plays a chat completions server whose answers, delays and failures a test scripts. A request is
 * parsed into a ChatCall, next() records it and picks a ChatReply, and handle() acts that reply
 * out as an error, a whole JSON answer or an event stream. Server threads and the test share the
 * script, the records and the counters under m_mu, and m_cv wakes the waiting calls when these
 * change. Stalled handlers wait for releaseStalls(), which the destructor calls before it joins
 * the server's threads.
 */
#include "tests/fakes/ChatCompletionsFake.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "internal/core/Utf8.h"

namespace fakes {

namespace {

// Fields are copied only when present with the expected type, so a malformed body still gives a
// call with its path, headers and raw body, and the rest at their defaults.
ChatCall parseCall(const HttpRequest& request)
{
    ChatCall c;
    c.at = std::chrono::steady_clock::now();
    c.path = request.path;
    c.authorization = request.header("Authorization");
    c.contentType = request.header("Content-Type");
    c.body = request.body;
    // The false turns exceptions off: bad JSON comes back as a discarded value, tested next,
    // instead of throwing in the server's handler.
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
    if (j.contains("response_format")) {
        c.responseFormat = true;
        const auto& f = j["response_format"];
        if (f.is_object() && f.contains("type") && f["type"].is_string())
            c.responseFormatType = f["type"];
    }
    if (j.contains("messages") && j["messages"].is_array()) {
        for (const auto& m : j["messages"]) {
            if (!m.is_object() || !m.contains("role") || !m.contains("content") || !m["content"].is_string())
                continue;
            // With several messages of one role, the last one wins.
            if (m["role"] == "system")
                c.system = m["content"];
            else if (m["role"] == "user")
                c.user = m["content"];
        }
    }
    return c;
}

// Cuts by code point, so no fragment holds half a character. The piece length is rounded up, which
// can give fewer pieces than asked: 10 runes in 4 pieces give 3, 3, 3 and 1, but 5 runes in 4
// pieces give 2, 2 and 1.
std::vector<std::string> splitPieces(const std::string& text, int pieces)
{
    std::u32string r = core::utf8::runes(text);
    pieces = std::max(1, std::min<int>(pieces, static_cast<int>(std::max<std::size_t>(r.size(), 1))));
    std::vector<std::string> out;
    std::size_t per = (r.size() + pieces - 1) / pieces;
    for (std::size_t i = 0; i < r.size(); i += per)
        out.push_back(core::utf8::fromRunes(std::u32string_view(r).substr(i, per)));
    // Empty text still yields one empty fragment, so the stream carries one content event.
    if (out.empty())
        out.emplace_back();
    return out;
}

std::string dataLine(const std::string& content)
{
    nlohmann::json j = { { "choices", nlohmann::json::array({ { { "delta", { { "content", content } } } } }) } };
    // The indent of -1 keeps the JSON on one line, as a data line needs, and the replace handler
    // turns invalid UTF-8 into U+FFFD where dump would otherwise throw.
    return "data: " + j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string wholeAnswer(const std::string& content)
{
    nlohmann::json j = { { "choices", nlohmann::json::array({ { { "message", { { "role", "assistant" }, { "content", content } } } } }) } };
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

} // namespace

// Tells the kinds of request apart by fixed phrases in the user message, so it has to change along
// with those prompts. The order counts: the Analyze phrase is accepted anywhere in the text and is
// tried first, and a text that matches both pretranslate forms is taken as a batch.
ChatKind kindOf(const ChatCall& call)
{
    const std::string& u = call.user;
    if (u.find("只输出第一行编号在") != std::string::npos)
        return ChatKind::Analyze;
    if (startsWith(u, "原文语言：")) {
        if (u.find("段，按 JSON 输出") != std::string::npos && u.find("\n共 ") != std::string::npos)
            return ChatKind::PretranslateBatch;
        if (u.find("\n原文：") != std::string::npos)
            return ChatKind::PretranslateOne;
    }
    if (startsWith(u, "语言：") && u.find("\n大约拆成 ") != std::string::npos)
        return ChatKind::Split;
    return ChatKind::Other;
}

ChatCompletionsFake::ChatCompletionsFake(ServerOptions options)
    : m_server(options)
{
    mount(m_server);
}

void ChatCompletionsFake::mount(FakeServer& host)
{
    // The handler captures this, so when mounted on another host, that host must stop serving
    // before this object is destroyed.
    auto h = [this](const HttpRequest& rq, HttpReply& rp) { handle(rq, rp); };
    host.route("/v1/chat/completions", h);
    host.route("/compatible-mode/v1/chat/completions", h);
    host.route("/dashscope/compatible-mode/v1/chat/completions", h);
}

ChatCompletionsFake::~ChatCompletionsFake()
{
    // Stalls are released first because stop() joins the handlers, and one still in stall() could
    // hold it for up to 60 seconds.
    releaseStalls();
    // A late attempt can still be in a handler: the script and the records
    // outlive it only if the server's threads are joined first.
    m_server.stop();
}

std::string ChatCompletionsFake::endpoint() const { return m_server.url("/v1/chat/completions"); }

std::string ChatCompletionsFake::dashscopeEndpoint() const
{
    return m_server.url("/dashscope/compatible-mode/v1/chat/completions");
}

void ChatCompletionsFake::setReplyFunction(ChatReplyFn fn)
{
    std::lock_guard lock(m_mu);
    m_replyFn = std::move(fn);
}

int ChatCompletionsFake::inFlight() const
{
    std::lock_guard lock(m_mu);
    return m_inFlight;
}

int ChatCompletionsFake::maxInFlight() const
{
    std::lock_guard lock(m_mu);
    return m_maxInFlight;
}

// Returns false if the timeout passes first. The count is of requests open now, so a short one can
// come and go unnoticed; waitForCalls uses the record of calls, which keeps them.
bool ChatCompletionsFake::waitForInFlight(int n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mu);
    return m_cv.wait_for(lock, timeout, [&] { return m_inFlight >= n; });
}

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

// Wakes the handlers waiting in stall(); while m_released is set, later stalls return at once too.
void ChatCompletionsFake::releaseStalls()
{
    std::lock_guard lock(m_mu);
    m_released = true;
    m_cv.notify_all();
}

void ChatCompletionsFake::stall()
{
    // The limit frees the server thread even if a test never releases it.
    std::unique_lock lock(m_mu);
    m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
}

// Picks the answer in a fixed order: the next scripted reply, then the reply function, then the
// default. Each scripted reply is used once.
ChatReply ChatCompletionsFake::next(const ChatCall& call)
{
    ChatReplyFn fn;
    {
        std::lock_guard lock(m_mu);
        // The call is recorded together with taking its scripted answer, so
        // a test that has seen n calls knows the first n answers are taken.
        m_calls.push_back(call);
        // Counts the request as open; handle() takes it off again just before answering.
        m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
        m_cv.notify_all();
        if (!m_script.empty()) {
            ChatReply r = std::move(m_script.front());
            m_script.pop_front();
            return r;
        }
        if (!m_replyFn)
            return m_default;
        fn = m_replyFn;
    }
    // Called on a copy and outside the lock, so the function may use calls() or push() without
    // blocking on a mutex its own thread holds.
    return fn(call);
}

// Builds a predictable translation from the prompt. A system text with "翻译为 英语。" and a user text
// ending in "待翻译文本：\nhello" give "[英语] hello". Without the markers the target is "?" and the whole
// user text is echoed.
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
    ChatReply r = next(call);
    if (r.timeToHeaders.count() > 0)
        std::this_thread::sleep_for(r.timeToHeaders);
    if (r.beforeHead)
        r.beforeHead();
    // A held request stays in the in-flight count until it is released, and its connection is then
    // dropped without an answer.
    if (r.hold)
        stall();
    {
        // Leaves the in-flight count before the answer goes out: a client
        // that has its answer may send the next request at once, and the
        // count must never hold more requests than the client had open.
        std::lock_guard lock(m_mu);
        --m_inFlight;
        m_cv.notify_all();
    }
    if (r.hold) {
        reply.drop();
        return;
    }
    if (r.status < 200 || r.status > 299) {
        reply.respond(r.status, r.body, { { "Content-Type", "application/json" } });
        return;
    }
    if (call.stream == false) {
        // The first one set wins: wholeBody as raw JSON, then answer, then content(), then the
        // echo.
        std::string body = r.wholeBody ? *r.wholeBody : wholeAnswer(r.answer ? *r.answer : r.content ? r.content(call) : echoOf(call));
        reply.respond(r.status, body, { { "Content-Type", "application/json" } });
        return;
    }
    if (!reply.beginStream(r.status, { { "Content-Type", "text/event-stream" }, { "Cache-Control", "no-cache" } }))
        return;
    const std::string eol = r.crlf ? "\r\n" : "\n";
    // Gives false when the write fails; the callers then leave the handler, as nothing more can be
    // sent.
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
        // Lines a client must cope with between real events. The substr(6) cuts off "data: " so
        // that this one goes out with no blank after the colon. No empty line comes before the
        // last entry, so by the event stream rules the data lines all belong to one event.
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
        // Tested before fragment i is sent, so stallAfter 2 lets fragments 0 and 1 out and then
        // stalls.
        if (r.stallAfter == static_cast<int>(i)) {
            stall();
            reply.drop();
            return;
        }
        if (r.fragmentDelay.count() > 0)
            std::this_thread::sleep_for(r.fragmentDelay);
        // The empty line ends the event; without it an event stream parser would join the next
        // data line to this one.
        if (!line(dataLine(fragments[i])) || !line(""))
            return;
        // Counted only after both writes succeeded, and summed over all requests. The lock ends
        // with each pass, so it is not held during the next delay or stall.
        std::lock_guard lock(m_mu);
        ++m_fragments;
        m_cv.notify_all();
    }
    // The loop stops before this index, so a stall after the last fragment needs its own test.
    if (r.stallAfter == static_cast<int>(fragments.size())) {
        stall();
        reply.drop();
        return;
    }
    if (r.dropAfterFragments) {
        reply.drop();
        return;
    }
    // With done false the marker is left out but the stream still ends normally, unlike
    // dropAfterFragments, which cuts the connection.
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
