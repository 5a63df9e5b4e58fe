#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/billing/APIError.h"
#include "internal/billing/Records.h"
#include "internal/core/Context.h"
#include "internal/core/Result.h"

namespace net {
class HttpClient;
}

namespace billing {

struct ClientOptions {
    // The HTTP client every call goes through (from the application context).
    net::HttpClient* http = nullptr;
    // The limit of one exchange: connect, request, answer head and body.
    core::Duration timeout = std::chrono::seconds(8);
    // Parent of every call: its clock times the limit, and cancelling it ends
    // calls in flight (no further base URL is tried then).
    core::Context context = core::Context::background();
};

// What a call ends with: the HTTP status of the final answer (0 when none
// counts) and the error, empty on success.
struct Outcome {
    int Status = 0;
    core::Error Err;
    bool ok() const { return Err.ok(); }
};

// Where a caller wants an answer record decoded: called with the first JSON
// value of a 2xx body. An error makes that answer count as a failure of
// that base URL.
using AnswerDecoder = std::function<core::Result<>(const nlohmann::json&)>;

// The web service client: JSON over HTTPS under "/api/v1", a bearer token
// after login, and base URLs tried in turn from the one that answered last.
//
// Every call blocks; any thread may call, and calls may overlap. A call the
// service may see twice (every GET, PUT and DELETE, and the login, the
// registration code request and the logout) moves to the next base URL on a
// transport failure, a stall past the limit, or a 2xx answer whose body does
// not decode, has the wrong types or is too large; any other POST creates
// something and moves on only when the request never left this machine, so
// the service never makes it twice. A non-2xx answer is an APIError and never
// moves on. Every call starts at the one active base URL.
class Client {
public:
    Client(std::vector<std::string> baseURLs, ClientOptions options);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void SetToken(std::string token);
    std::string Token() const;

    const std::vector<std::string>& baseURLs() const { return m_baseURLs; }
    int activeIdx() const { return m_activeIdx.load(); }
    std::string activeBaseURL() const;
    std::string DownloadPageURL() const;
    std::string ResolveDownloadURL(std::string_view url) const;

    // The generic call. `body` is encoded once; without `answer` the body of
    // a 2xx answer is not looked at. Every call through here carries a secret
    // (a password, a token or a token to be issued), so plain http is refused
    // except to loopback hosts.
    Outcome doJSON(std::string_view method, std::string_view path, const nlohmann::ordered_json* body,
        const AnswerDecoder* answer, bool authorised);

    core::Result<LoginResult> Login(std::string_view username, std::string_view password, std::string_view fingerprint);
    core::Result<int> RequestRegistrationCode(std::string_view username, std::string_view email, std::string_view password,
        std::string_view fingerprint);
    core::Result<LoginResult> VerifyRegistrationCode(std::string_view email, std::string_view code);
    // Ends the session of the client's token, resp. of `token` (the one of an
    // account whose token already left the client).
    core::Result<> Logout();
    core::Result<> Logout(std::string_view token);
    core::Result<> ChangePassword(std::string_view oldPassword, std::string_view newPassword);

    // The record is returned beside an error as well (whatever was decoded).
    std::pair<LatestVersionInfo, core::Error> GetLatestVersion(std::string_view current);
    std::pair<LatestVersionInfo, core::Error> GetClientVersion(std::string_view current);

    core::Result<RawSettings> GetUserSettings();
    // `valueJson` is the JSON text of the value; text that is not JSON fails
    // before anything is sent.
    core::Result<> PutUserSetting(std::string_view key, std::string_view valueJson);

    core::Result<std::vector<APIProviderConfig>> GetAPIConfig();

    struct SceneList {
        std::vector<MeetingScene> Scenes;
        int MaxScenes = 0;
    };
    core::Result<SceneList> ListMeetingScenes();
    core::Result<MeetingScene> CreateMeetingScene(std::string_view name, std::string_view description,
        std::string_view templateKey, const std::vector<SceneTermGroup>& groups);
    core::Result<MeetingScene> UpdateMeetingScene(std::int64_t id, std::string_view name, std::string_view description,
        const std::vector<SceneTermGroup>& groups);
    core::Result<> DeleteMeetingScene(std::int64_t id);
    core::Result<MeetingContext> GetMeetingContext(std::int64_t sceneID);
    core::Result<Terminology> SaveTerminology(const Terminology& term);
    core::Result<Terminology> UpdateTerminology(std::int64_t id, std::string_view sourceTerm, std::string_view targetTerm);
    core::Result<> DeleteTerminology(std::int64_t id);
    core::Result<ASRTerm> SaveASRTerm(const ASRTerm& term);
    core::Result<int> UploadCorrections(const std::vector<CorrectionUpload>& batch);

    struct PlanAnswer {
        std::optional<MeetingPlan> Plan;
        std::string NextCheckAt;
    };
    core::Result<PlanAnswer> GetMeetingPlan();

    // Fetches a plan's script to `destination` through "<destination>.part",
    // hashing it on the way; an earlier file stays untouched on failure. The
    // token goes only to the service's own origins; another https origin
    // gets the request without it, and plain http only to loopback hosts.
    core::Result<> DownloadMeetingPlanScript(std::string_view url, const std::filesystem::path& destination,
        std::string_view sha256);

    // Largest script accepted.
    static constexpr std::int64_t kMaxScriptBytes = 64ll << 20;

private:
    enum class Secret { Carried, None };
    // Whether the request may reach the service twice: a creation may not.
    enum class Repeat { Safe, OnlyUnsent };
    struct Way {
        Secret secret = Secret::Carried;
        Repeat repeat = Repeat::Safe;
        // The bearer in place of the client's token.
        std::optional<std::string> token;
    };
    static Repeat repeatOf(std::string_view method);
    Outcome call(std::string_view method, std::string_view path, const nlohmann::ordered_json* body,
        const AnswerDecoder* answer, bool authorised, const Way& way);
    Outcome once(const std::string& base, std::string_view method, std::string_view path, const std::string* body,
        const AnswerDecoder* answer, const std::string* bearer, Secret secret);
    bool sameOriginAsService(std::string_view url) const;

    std::vector<std::string> m_baseURLs;
    ClientOptions m_options;
    std::atomic<std::int32_t> m_activeIdx { 0 };
    mutable std::mutex m_tokenMu;
    std::string m_token;
};

std::unique_ptr<Client> NewClientWithFailover(const std::vector<std::string>& baseURLs, ClientOptions options);

// The text of the error every call gives when no base URL is configured.
inline constexpr std::string_view kNoServerURL = "billing: no server URL configured";
inline constexpr std::string_view kScriptHashMismatch = "讲稿下载不完整（校验不一致）";

} // namespace billing
