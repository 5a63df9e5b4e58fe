/*
 * Gives each test a private chat server, an HTTP client that trusts its certificate, a worker pool
 * and a captured log, which service() binds into a ModelService. That service refers to members of
 * the fixture, so it must not be used after the test. The free functions build the replies to be
 * served.
 */
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "internal/core/TaskRunner.h"
#include "internal/dashscope/Region.h"
#include "internal/net/HttpClient.h"
#include "internal/speechscript/Chat.h"
#include "tests/fakes/ChatCompletionsFake.h"

namespace speechscript::testing {

// The chat fake over TLS, a client trusting the test CA, a bounded pool and
// a log that keeps its lines.
class ModelTest : public ::testing::Test {
protected:
    // The lock lets pool threads log while the test reads the lines.
    ModelTest() { log.set([this](std::string_view l) { std::lock_guard g(mu); lines.emplace_back(l); }); }
    // Members are destroyed in reverse order, `lines` and `mu` before `runner`, so the pool is
    // shut down while the log hook's targets still exist.
    ~ModelTest() override { runner.shutdown(); }

    ModelService service(std::string endpoint = {}, std::string model = "qwen-turbo")
    {
        return ModelService { .http = http, .regions = regions, .runner = runner, .log = &log,
            .endpoint = endpoint.empty() ? fake.endpoint() : endpoint, .apiKey = " sk-test ", .model = model };
    }
    // Returns copies taken under the lock; the default empty prefix matches every line.
    std::vector<std::string> logLines(std::string_view prefix = {})
    {
        std::lock_guard g(mu);
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.starts_with(prefix))
                out.push_back(l);
        }
        return out;
    }

    fakes::ChatCompletionsFake fake;
    // Reads the certificate from `fake`, which must therefore be declared first.
    net::HttpClient http { net::HttpClientOptions { fake.caPem() } };
    dashscope::RegionSettings regions = dashscope::defaultRegionSettings();
    core::TaskRunner runner { core::TaskRunner::Options { .maxWorkers = 16 } };
    LogHook log;
    std::mutex mu;
    std::vector<std::string> lines;
    core::Context bg = core::Context::background();
};

inline fakes::ChatReply answer(std::string content)
{
    fakes::ChatReply r;
    r.answer = std::move(content);
    return r;
}

// An answer that never comes: held until the client leaves.
inline fakes::ChatReply held()
{
    fakes::ChatReply r;
    r.hold = true;
    return r;
}

inline fakes::ChatReply status(int code, std::string body = "{}")
{
    fakes::ChatReply r;
    r.status = code;
    r.body = std::move(body);
    return r;
}

} // namespace speechscript::testing
