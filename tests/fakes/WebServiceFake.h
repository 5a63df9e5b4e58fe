#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/core/Rfc3339.h"
#include "tests/fakes/FakeServer.h"

namespace fakes {

// One request as a port of the web-service fake saw it.
struct WebServiceCall {
    std::string method;
    std::string path;
    std::string query;
    std::string authorization;
    std::string contentType;
    std::string body;
};

enum class WebPort { Primary = 0, Backup = 1 };

// How a port answers requests to a path instead of serving them.
struct WebFault {
    // An answer with this status and {"error": code, "retry_after_seconds": n}
    // (just the code when retryAfterSeconds is 0).
    int status = 0;
    std::string code;
    int retryAfterSeconds = 0;
    // With a status: that status with an empty body (a service without the
    // feature). Without one: a 200 with an empty body.
    bool emptyBody = false;
    // A 200 whose body is not JSON.
    bool malformedBody = false;
    // A 200 with this body as it stands (wrong types, any size).
    std::optional<std::string> body;
    // The request is served (its effects happen), then the connection is cut
    // after the head and part of the body.
    bool drop = false;
    // Hold the request this long (or until releaseSlow()) before serving it.
    std::optional<std::chrono::milliseconds> slow;
    // 401 "token_expired", whatever the token.
    bool expiredToken = false;
    // Requests it applies to; -1 for every one.
    int times = -1;
};

// What publishRelease made from a folder.
struct ReleaseArtifacts {
    std::string manifestPath; // "/download/manifest/<version>.json"
    std::string zipPath;      // "/download/release/simulTalk-<version>.zip"
    std::string zipSHA256;
    std::int64_t zipSize = 0;
    nlohmann::json manifest;
};

// The product's web service under "/api/v1" on two FakeServers (primary and
// backup, TLS with the test CA unless the options say otherwise) sharing one
// state, plus update artifacts and plan scripts. Request bodies must carry
// exactly the keys of their endpoint, else 400 "invalid_request". Each port
// keeps a log of what it received and can be given faults per path.
class WebServiceFake {
public:
    explicit WebServiceFake(ServerOptions options = {});
    // Releases held requests before the servers shut down.
    ~WebServiceFake();

    std::string baseURL(WebPort port) const;
    std::vector<std::string> baseURLs() const { return { baseURL(WebPort::Primary), baseURL(WebPort::Backup) }; }
    const std::string& caPem() const;
    FakeServer& server(WebPort port);

    // Fault knobs. `path` is without the query; "" applies to every path.
    void setFault(WebPort port, std::string path, WebFault fault);
    void clearFaults();
    void refuse(WebPort port, bool on);
    void releaseSlow();

    std::vector<WebServiceCall> calls(WebPort port) const;
    bool waitForCalls(WebPort port, std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Accounts. Tokens expire after the token lifetime (default one hour).
    std::int64_t addUser(std::string username, std::string password, std::string email = {}, bool disabled = false);
    std::string issueToken(std::int64_t userID);
    void setTokenLifetime(std::chrono::seconds lifetime);
    void expireTokens();
    std::string password(std::int64_t userID) const;
    // The code the next registration mails.
    void setRegistrationCode(std::string code);

    nlohmann::json settings(std::int64_t userID) const;
    void setSetting(std::int64_t userID, const std::string& key, nlohmann::json value);

    void setMaxScenes(int n);
    std::vector<nlohmann::json> scenes(std::int64_t userID) const;
    std::vector<nlohmann::json> terminology(std::int64_t userID) const;
    std::vector<nlohmann::json> asrTerms(std::int64_t userID) const;
    // Stores a scene or a term pair as the service would have (a test's
    // set-up); the stored record.
    nlohmann::json addScene(std::int64_t userID, std::string name, std::string description, nlohmann::json termGroups);
    nlohmann::json addTerm(std::int64_t userID, std::int64_t sceneID, std::string sourceLanguage, std::string targetLanguage,
        std::string sourceTerm, std::string targetTerm);

    std::vector<nlohmann::json> corrections() const;
    int duplicateCorrections() const;

    // The plan of the user; next_check_at is `nextCheckIn` after the time of
    // each answer.
    void setPlan(std::int64_t userID, nlohmann::json plan, std::chrono::seconds nextCheckIn);
    // The wall clock next_check_at is counted from (the real one by default),
    // so a test on a manual clock decides when a check falls due.
    void setPlanClock(std::function<core::SysTime()> now);

    void setLatestVersion(nlohmann::json info);
    void setClientVersion(nlohmann::json info);
    void setProviders(nlohmann::json rows);

    // A file served at `path` on both ports.
    void setFile(std::string path, std::string bytes);
    // `size` bytes of a fixed pattern, streamed in pieces (large scripts).
    void setGeneratedFile(std::string path, std::int64_t size);
    static std::string generatedBytes(std::int64_t size);

    // Manifest, gzip blobs under /download/blob/<sha256> and the release zip,
    // made from the files under `folder`.
    ReleaseArtifacts publishRelease(const std::filesystem::path& folder, const std::string& version);

    struct State;

private:
    void handle(WebPort port, const HttpRequest& request, HttpReply& reply);
    std::optional<WebFault> takeFault(WebPort port, const std::string& path);

    std::unique_ptr<State> m_state;
    FakeServer m_primary;
    FakeServer m_backup;
};

} // namespace fakes
