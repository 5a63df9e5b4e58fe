#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"

namespace core {
class TaskRunner;
}
namespace net {
class HttpClient;
}
namespace dashscope {
struct RegionSettings;
}

// The one chat-completions call of script mode (analysis, pre-translation,
// splitting): a non-streamed request with a short chain of fallbacks when the
// service refuses a model or the JSON mode, and the pieces the model work
// shares: the bad-output sentinel, the diagnostics line writer and the
// services a job runs on.
namespace speechscript {

// A reply without the form the caller asked for. Analysis, pre-translation
// and splitting retry or halve their work on this error and on no other;
// compare with `is`, never by text.
inline const core::Error errBadOutput { "模型没有按格式返回" };
inline const core::Error ErrNoModelService { "没有可用的大模型服务" };

// The detail of an error for an answer whose status is not 200.
struct HttpStatusError {
    int code = 0;
};
// "接口返回 HTTP %d", carrying the status.
core::Error httpStatusError(int code);
// The status of an httpStatusError anywhere in the chain, or nothing.
std::optional<int> httpStatusCode(const core::Error& err);

// The writer of the model work's diagnostics lines: one value replaced and
// read atomically, so a task writing a line sees either the old or the new
// function. Request headers never reach it.
class LogHook {
public:
    using Fn = std::function<void(std::string_view line)>;
    // An empty function clears it.
    void set(Fn fn);
    bool isSet() const;
    void write(std::string_view line) const;

private:
    std::atomic<std::shared_ptr<const Fn>> m_fn;
};

// Where a job's model calls go and what they run on. The caller (the
// script-mode manager, or a test) owns every referenced object.
struct ModelService {
    net::HttpClient& http;
    // The DashScope hosts in force: an endpoint on one of them is DashScope.
    const dashscope::RegionSettings& regions;
    // The bounded pool the jobs run their requests on.
    core::TaskRunner& runner;
    const LogHook* log = nullptr;
    std::string endpoint; // the full chat-completions URL
    std::string apiKey;
    std::string model;

    // Endpoint, key and model all non-blank after trimming.
    bool configured() const;
    void logLine(std::string_view line) const;
    bool logging() const { return log && log->isSet(); }
};

// The longest reply body read; a longer one is cut there (and then no
// longer parses).
inline constexpr std::size_t MaxReplyBytes = 8u << 20;

// The time limits the manager gives its jobs.
inline constexpr std::chrono::seconds AnalyzeTimeout { 300 };
inline constexpr std::chrono::seconds SplitTimeout { 300 };
inline constexpr std::chrono::seconds PretranslateTimeout { 480 };

// The chat runs on the DashScope service: the text names it, or the URL's
// host is one of the DashScope hosts of the settings (or any host under
// aliyuncs.com).
bool isAliyunEndpoint(std::string_view endpoint, const dashscope::RegionSettings& regions);

struct ChatAttempt {
    std::string model;
    bool json = false;
    friend bool operator==(const ChatAttempt&, const ChatAttempt&) = default;
};
// The attempts in order: qwen-plus first on DashScope unless the model is
// exactly that; the model itself; without JSON mode last when JSON was asked.
std::vector<ChatAttempt> chatAttempts(bool aliyun, const std::string& model, bool json);

// The reply content (trimmed) of the first attempt that succeeds; moves on
// only after an answer 400, 403 or 404.
core::Result<std::string> chatCompletion(const core::Context& ctx, const ModelService& svc, std::string_view system,
    std::string_view user, bool json);

// One exchange with the attempt's model and JSON flag.
core::Result<std::string> chatOnce(const core::Context& ctx, const ModelService& svc, const std::string& model,
    std::string_view system, std::string_view user, bool json);

// The request body of one exchange.
std::string chatRequestBody(const std::string& model, std::string_view system, std::string_view user, bool json);

// `text` cut to its first and last `keep` characters joined by "…" when it
// holds more than twice that many.
std::string shortenMiddle(std::string_view text, std::size_t keep);

} // namespace speechscript
