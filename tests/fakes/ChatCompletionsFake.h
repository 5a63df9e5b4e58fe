#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/FakeServer.h"

namespace fakes {

// One scripted answer of the chat-completions fake.
struct ChatCall;

struct ChatReply {
    int status = 200;
    // The body of a non-2xx answer (JSON, an HTML page, or nothing).
    std::string body;
    // Wait before the answer's head goes out (time to first byte).
    std::chrono::milliseconds timeToHeaders { 0 };
    // Runs on the handler thread before the head goes out: a test blocks
    // here to send the head when its own clock says so.
    std::function<void()> beforeHead;
    // Blank keep-alive lines sent before the fragments; beforeKeepAlive(i)
    // runs before the i-th of them.
    int keepAlives = 0;
    std::function<void(int)> beforeKeepAlive;
    // Content fragments; without them the fake echoes "[<target>] <text>"
    // in `echoPieces` fragments.
    std::optional<std::vector<std::string>> fragments;
    int echoPieces = 3;
    // Without fragments: the text streamed instead of the echo, made per call.
    std::function<std::string(const ChatCall&)> content;
    std::chrono::milliseconds fragmentDelay { 0 };
    // After this many fragments the stream goes silent (held open until the
    // client leaves or the fake is released); -1 for never.
    int stallAfter = -1;
    // Close the connection after the fragments, without "[DONE]".
    bool dropAfterFragments = false;
    bool done = true;
    // Keep the answer open after "[DONE]" (until the client leaves).
    bool stallAfterDone = false;
    bool crlf = false;
    // Lines a client must skip: comments, event names, "data:" without the
    // blank, a data line that is not JSON, one without choices.
    bool noise = false;
    // A data line of this many bytes before the fragments.
    std::size_t oversizeLine = 0;
    // Lines sent as they are, before the fragments.
    std::vector<std::string> rawLines;

    // Non-streamed answers (requests with "stream": false) are one JSON
    // body {"choices":[{"message":{"content": ...}}]} carrying `answer`, else
    // what `content` makes, else the echo; `wholeBody` replaces that body as
    // it is.
    std::optional<std::string> answer;
    std::optional<std::string> wholeBody;
    // Held before the head until the client leaves or the fake is released.
    bool hold = false;
};

// What one request carried.
struct ChatCall {
    std::chrono::steady_clock::time_point at;
    std::string path;
    std::string authorization;
    std::string contentType;
    std::string body; // the raw JSON body
    // Taken from the body (empty when it does not decode).
    std::string model;
    std::string system;
    std::string user;
    std::optional<bool> enableThinking;
    std::optional<bool> stream;
    std::optional<double> temperature;
    // "response_format" was sent, and its "type".
    bool responseFormat = false;
    std::string responseFormatType;
};

// The request kinds of the speech-script work, told apart by the user
// message (the system texts are free wording).
enum class ChatKind { Other, Analyze, PretranslateBatch, PretranslateOne, Split };
ChatKind kindOf(const ChatCall& call);

// Makes the answer to a request from what it carried.
using ChatReplyFn = std::function<ChatReply(const ChatCall&)>;

// An OpenAI-compatible chat-completions service streaming server-sent
// events, on /v1/chat/completions and /compatible-mode/v1/chat/completions.
// Answers come from the script in order, then from the default reply.
class ChatCompletionsFake {
public:
    explicit ChatCompletionsFake(ServerOptions options = {});
    // Releases stalled streams before the server shuts down.
    ~ChatCompletionsFake();

    FakeServer& server() { return m_server; }
    std::string endpoint() const;
    // The same service under a path that names DashScope.
    std::string dashscopeEndpoint() const;
    // Serves both paths on `host` as well (a host that carries several
    // services), which must stop before this fake ends.
    void mount(FakeServer& host);
    const std::string& caPem() const { return m_server.caPem(); }

    void push(ChatReply reply);
    void setDefaultReply(ChatReply reply);
    // Answers every request the script does not (before the default reply).
    // Runs on the handler thread while the request counts as in flight.
    void setReplyFunction(ChatReplyFn fn);

    // Requests held at once: from their arrival until their answer starts
    // (a held one until the fake is released).
    int inFlight() const;
    int maxInFlight() const;
    bool waitForInFlight(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    std::vector<ChatCall> calls() const;
    std::size_t callCount() const;
    bool waitForCalls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Content fragments written so far, over every answer.
    int fragmentsSent() const;
    bool waitForFragments(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Lets every stalled stream end (the connection is then dropped).
    void releaseStalls();

    // "[<target>] <text>" for a request body, as the default reply streams it.
    static std::string echoOf(const ChatCall& call);

private:
    void handle(const HttpRequest& request, HttpReply& reply);
    ChatReply next(const ChatCall& call);
    void stall();

    FakeServer m_server;
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::deque<ChatReply> m_script;
    ChatReply m_default;
    std::vector<ChatCall> m_calls;
    ChatReplyFn m_replyFn;
    int m_fragments = 0;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    bool m_released = false;
};

} // namespace fakes
