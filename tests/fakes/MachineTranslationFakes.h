#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/FakeServer.h"

// Fakes of the three machine-translation services. Each checks what the real
// service checks (signatures, key), answers from a script and then with an
// echo "[<target code>] <text>", and records every request.
namespace fakes {

// One received request of a form-posting service (Baidu, Youdao).
struct FormCall {
    std::chrono::steady_clock::time_point at;
    std::string contentType;
    std::string body;
    std::map<std::string, std::string> form;
    // The signature matched the fake's secret.
    bool signatureValid = false;

    std::string field(const std::string& key) const;
};

// Decodes application/x-www-form-urlencoded ('+' is a space).
std::map<std::string, std::string> parseForm(std::string_view body);

// A scripted answer: `rawBody`, when set, goes out as it is; otherwise the
// service's JSON is built from the other fields.
struct MachineReply {
    int status = 200;
    std::string errorCode;                   // Baidu "error_code", Youdao "errorCode" ("" = success)
    std::string errorMessage;                // Baidu "error_msg"
    std::optional<std::string> translation;  // default: the echo
    std::optional<std::string> rawBody;
    std::string contentType = "application/json";
};

// Shared script, records and waits.
class ScriptedFake {
public:
    explicit ScriptedFake(ServerOptions options);
    // Handlers read the script and the derived fakes' records: every fake
    // stops its server (joining the handlers) before its members go.
    virtual ~ScriptedFake() { m_server.stop(); }

    FakeServer& server() { return m_server; }
    const std::string& caPem() const { return m_server.caPem(); }
    void push(MachineReply reply);
    std::size_t callCount() const;
    bool waitForCalls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

protected:
    MachineReply next();
    void noteCall();

    FakeServer m_server;
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::deque<MachineReply> m_script;
    std::size_t m_count = 0;
};

// Baidu general translation (/api/trans/vip/translate): sign = MD5 of
// appid + q + salt + secret; a wrong signature gets error 54001.
class BaiduFake : public ScriptedFake {
public:
    ~BaiduFake() override { m_server.stop(); }
    BaiduFake(std::string appID, std::string secret, ServerOptions options = {});
    std::string endpoint() const;
    std::vector<FormCall> calls() const;

private:
    void handle(const HttpRequest& request, HttpReply& reply);
    std::string m_appID;
    std::string m_secret;
    std::vector<FormCall> m_calls;
};

// DeepL (/v2/translate): "Authorization: DeepL-Auth-Key <key>", JSON body.
// A wrong key gets 403 {"message": "Wrong key"}.
struct DeepLCall {
    std::chrono::steady_clock::time_point at;
    std::string authorization;
    std::string contentType;
    std::string body;
    std::string sourceLang;
    std::string targetLang;
    std::vector<std::string> text;
};

class DeepLFake : public ScriptedFake {
public:
    ~DeepLFake() override { m_server.stop(); }
    explicit DeepLFake(std::string apiKey, ServerOptions options = {});
    std::string endpoint() const;
    std::vector<DeepLCall> calls() const;

private:
    void handle(const HttpRequest& request, HttpReply& reply);
    std::string m_apiKey;
    std::vector<DeepLCall> m_calls;
};

// Youdao text translation (/api): sign = SHA-256 of appKey + input + salt +
// curtime + secret, where input is the text when it has at most 20
// characters, else its first 10, its length and its last 10. A wrong
// signature gets errorCode 202.
class YoudaoFake : public ScriptedFake {
public:
    ~YoudaoFake() override { m_server.stop(); }
    YoudaoFake(std::string appKey, std::string secret, ServerOptions options = {});
    std::string endpoint() const;
    std::vector<FormCall> calls() const;

private:
    void handle(const HttpRequest& request, HttpReply& reply);
    std::string m_appKey;
    std::string m_secret;
    std::vector<FormCall> m_calls;
};

} // namespace fakes
