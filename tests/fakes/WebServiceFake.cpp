/*
 * Runs two servers over one shared state, so what a client stores through one port can be read
 * through the other. Each request is logged, matched against the faults set for its port, then
 * answered by a fault, a stored file or the state's own service logic. Tests steer and inspect the
 * same state from their own threads through the setters and getters, which lock its mutex. One
 * condition variable serves both the tests waiting for requests and the requests held by a slow
 * fault.
 */
#include "tests/fakes/WebServiceFake.h"

#include <algorithm>
#include <thread>

#include "internal/core/Rfc3339.h"
#include "internal/core/Strings.h"
#include "tests/fakes/WebServiceState.h"

namespace fakes {

using Json = nlohmann::json;

WebServiceFake::WebServiceFake(ServerOptions options)
    : m_state(std::make_unique<State>())
    , m_primary(options)
    , m_backup(options)
{
    m_primary.fallback([this](const HttpRequest& r, HttpReply& reply) { handle(WebPort::Primary, r, reply); });
    m_backup.fallback([this](const HttpRequest& r, HttpReply& reply) { handle(WebPort::Backup, r, reply); });
}

WebServiceFake::~WebServiceFake()
{
    // Comes first because a handler may still be waiting in a slow fault, and stopping its server
    // would otherwise have to sit out that delay.
    releaseSlow();
    m_primary.stop();
    m_backup.stop();
}

std::string WebServiceFake::baseURL(WebPort port) const
{
    const FakeServer& s = port == WebPort::Primary ? m_primary : m_backup;
    std::string u = s.url("/");
    // Drops the slash just asked for, so callers can append paths that begin with one.
    u.pop_back();
    return u;
}

const std::string& WebServiceFake::caPem() const { return m_primary.caPem(); }
FakeServer& WebServiceFake::server(WebPort port) { return port == WebPort::Primary ? m_primary : m_backup; }

void WebServiceFake::setFault(WebPort port, std::string path, WebFault fault)
{
    std::lock_guard lock(m_state->mu);
    // Replaces an earlier fault on the same path, together with what was left of its count.
    m_state->faults[static_cast<int>(port)][std::move(path)] = std::move(fault);
}

void WebServiceFake::clearFaults()
{
    std::lock_guard lock(m_state->mu);
    for (auto& f : m_state->faults)
        f.clear();
}

void WebServiceFake::refuse(WebPort port, bool on) { server(port).setRefusing(on); }

void WebServiceFake::releaseSlow()
{
    std::lock_guard lock(m_state->mu);
    // A lasting flag, not a single wake-up: the wait in handle tests it first, so a slow request
    // that arrives later passes at once too.
    m_state->released = true;
    m_state->changed.notify_all();
}

std::vector<WebServiceCall> WebServiceFake::calls(WebPort port) const
{
    std::lock_guard lock(m_state->mu);
    return m_state->log[static_cast<int>(port)];
}

// Returns false when the time runs out first. Requests are counted on arrival, so true does not
// mean that they have been answered.
bool WebServiceFake::waitForCalls(WebPort port, std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mu);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->log[static_cast<int>(port)].size() >= n; });
}

// Picks the fault for one request and uses up one of its turns. An exact path wins over the ""
// entry, whose count then stays untouched. With times = 2 the first request leaves 1, the second
// reaches 0 and erases the entry, and the third is served normally. A count of 0 or below is not
// decremented, so that fault stays until it is replaced or cleared.
std::optional<WebFault> WebServiceFake::takeFault(WebPort port, const std::string& path)
{
    std::lock_guard lock(m_state->mu);
    auto& table = m_state->faults[static_cast<int>(port)];
    auto it = table.find(path);
    if (it == table.end())
        it = table.find("");
    if (it == table.end())
        return std::nullopt;
    // Copied before the erase below, which destroys the entry.
    WebFault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0)
        table.erase(it);
    return f;
}

// The order of the checks decides which knob wins when several are set: expiredToken, then status,
// emptyBody, malformedBody and body. A slow fault only delays, so it combines with the others.
void WebServiceFake::handle(WebPort port, const HttpRequest& request, HttpReply& reply)
{
    {
        // Logged before any fault applies, so refused and held requests count too: a test can wait
        // for a slow request to arrive and then release it. The block ends the lock before
        // takeFault, which locks for itself.
        std::lock_guard lock(m_state->mu);
        m_state->log[static_cast<int>(port)].push_back(WebServiceCall { request.method, request.path, request.query,
            request.header("Authorization"), request.header("Content-Type"), request.body });
        m_state->changed.notify_all();
    }
    auto fault = takeFault(port, request.path);
    if (fault && fault->slow) {
        std::unique_lock lock(m_state->mu);
        // The wait gives up the mutex, so other requests and the test's own calls go on meanwhile.
        m_state->changed.wait_for(lock, *fault->slow, [&] { return m_state->released; });
    }
    const net::Headers json { { "Content-Type", "application/json" } };
    if (fault && fault->expiredToken)
        return reply.respond(401, R"({"error":"token_expired"})", json);
    if (fault && fault->status) {
        if (fault->emptyBody)
            return reply.respond(fault->status, "");
        Json body { { "error", fault->code } };
        if (fault->retryAfterSeconds)
            body["retry_after_seconds"] = fault->retryAfterSeconds;
        return reply.respond(fault->status, body.dump(), json);
    }
    if (fault && fault->emptyBody)
        return reply.respond(200, "", json);
    if (fault && fault->malformedBody)
        return reply.respond(200, "{\"token\": ", json);
    if (fault && fault->body)
        return reply.respond(200, *fault->body, json);

    if (auto file = m_state->file(request.path)) {
        // A negative size marks a file with stored bytes; zero or more means generated content,
        // which is streamed.
        if (file->generatedSize < 0)
            return reply.respond(200, file->bytes, { { "Content-Type", "application/octet-stream" } });
        if (!reply.beginStream(200, { { "Content-Type", "application/octet-stream" } }))
            return;
        // A multiple of the pattern's period, so the pieces join into generatedBytes(size).
        constexpr std::int64_t piece = 26 * 10000;
        std::string chunk = generatedBytes(piece);
        // One chunk is reused for the whole stream, so memory stays at one piece whatever the
        // size. For 600000 bytes the pieces are 260000, 260000 and 80000.
        for (std::int64_t sent = 0; sent < file->generatedSize; sent += piece) {
            auto n = std::min(piece, file->generatedSize - sent);
            if (!reply.writeChunk(std::string_view(chunk).substr(0, static_cast<std::size_t>(n))))
                return;
        }
        return reply.endStream();
    }

    // Runs before the drop check, so a change is kept although the client sees a broken answer, as
    // when a connection fails after the server has done its work.
    Answer a = m_state->serve(request);
    if (fault && fault->drop) {
        // Sends half the body, rounded down: 50 bytes of 101.
        if (reply.beginStream(a.status, json))
            reply.writeChunk(std::string_view(a.body).substr(0, a.body.size() / 2));
        return reply.drop();
    }
    if (a.status == 404 && a.body.empty())
        return reply.respond(404, "");
    reply.respond(a.status, a.body, json);
}

std::int64_t WebServiceFake::addUser(std::string username, std::string password, std::string email, bool disabled)
{
    std::lock_guard lock(m_state->mu);
    return m_state->addUser(std::move(username), std::move(password), std::move(email), disabled);
}

std::string WebServiceFake::issueToken(std::int64_t userID)
{
    std::lock_guard lock(m_state->mu);
    return m_state->issueToken(userID);
}

void WebServiceFake::setTokenLifetime(std::chrono::seconds lifetime)
{
    std::lock_guard lock(m_state->mu);
    m_state->tokenLifetime = lifetime;
}

// Moves each expiry one second into the past but keeps the tokens in the table. Tokens issued
// afterwards are not touched.
void WebServiceFake::expireTokens()
{
    std::lock_guard lock(m_state->mu);
    for (auto& [token, t] : m_state->tokens)
        t.expires = std::chrono::system_clock::now() - std::chrono::seconds(1);
}

std::string WebServiceFake::password(std::int64_t userID) const
{
    std::lock_guard lock(m_state->mu);
    auto* u = m_state->user(userID);
    // An unknown user gives an empty string.
    return u ? u->password : std::string();
}

void WebServiceFake::setRegistrationCode(std::string code)
{
    std::lock_guard lock(m_state->mu);
    m_state->registrationCode = std::move(code);
}

Json WebServiceFake::settings(std::int64_t userID) const
{
    std::lock_guard lock(m_state->mu);
    // Starts as an object, so a user without settings yields {} and not null.
    Json out = Json::object();
    for (const auto& [k, v] : m_state->account(userID).settings)
        out[k] = v;
    return out;
}

void WebServiceFake::setSetting(std::int64_t userID, const std::string& key, Json value)
{
    std::lock_guard lock(m_state->mu);
    m_state->account(userID).settings[key] = std::move(value);
}

void WebServiceFake::setMaxScenes(int n)
{
    std::lock_guard lock(m_state->mu);
    m_state->maxScenes = n;
}

std::vector<Json> WebServiceFake::scenes(std::int64_t userID) const
{
    std::lock_guard lock(m_state->mu);
    return m_state->account(userID).scenes;
}

std::vector<Json> WebServiceFake::terminology(std::int64_t userID) const
{
    std::lock_guard lock(m_state->mu);
    return m_state->account(userID).terminology;
}

std::vector<Json> WebServiceFake::asrTerms(std::int64_t userID) const
{
    std::lock_guard lock(m_state->mu);
    return m_state->account(userID).asrTerms;
}

// Writes straight to the account, without looking at the scene limit. The id comes from the
// counter that addTerm also uses, so a scene and a term made here never share one. The caller gets
// a copy, and changing it leaves the stored scene alone.
Json WebServiceFake::addScene(std::int64_t userID, std::string name, std::string description, Json termGroups)
{
    std::lock_guard lock(m_state->mu);
    const std::string now = core::formatRfc3339(core::SysTime(std::chrono::system_clock::now()));
    Json scene { { "id", m_state->nextID++ }, { "name", std::move(name) }, { "description", std::move(description) },
        { "template", "general" }, { "term_groups", std::move(termGroups) }, { "created_at", now }, { "updated_at", now } };
    m_state->account(userID).scenes.push_back(scene);
    return scene;
}

// The scene id is stored as given, without checking that such a scene exists.
Json WebServiceFake::addTerm(std::int64_t userID, std::int64_t sceneID, std::string sourceLanguage, std::string targetLanguage,
    std::string sourceTerm, std::string targetTerm)
{
    std::lock_guard lock(m_state->mu);
    const std::string now = core::formatRfc3339(core::SysTime(std::chrono::system_clock::now()));
    Json term { { "id", m_state->nextID++ }, { "scene_id", sceneID }, { "source_language", std::move(sourceLanguage) },
        { "target_language", std::move(targetLanguage) }, { "source_term", std::move(sourceTerm) },
        { "target_term", std::move(targetTerm) }, { "created_at", now }, { "updated_at", now } };
    m_state->account(userID).terminology.push_back(term);
    return term;
}

std::vector<Json> WebServiceFake::corrections() const
{
    std::lock_guard lock(m_state->mu);
    return m_state->corrections;
}

int WebServiceFake::duplicateCorrections() const
{
    std::lock_guard lock(m_state->mu);
    return m_state->duplicateCorrections;
}

// Plan and interval change under one lock, so a reader holding it never sees a new plan with the
// old interval.
void WebServiceFake::setPlan(std::int64_t userID, Json plan, std::chrono::seconds nextCheckIn)
{
    std::lock_guard lock(m_state->mu);
    auto& a = m_state->account(userID);
    a.plan = std::move(plan);
    a.nextCheckIn = nextCheckIn;
}

void WebServiceFake::setPlanClock(std::function<core::SysTime()> now)
{
    std::lock_guard lock(m_state->mu);
    m_state->planNow = std::move(now);
}

void WebServiceFake::setLatestVersion(Json info)
{
    std::lock_guard lock(m_state->mu);
    m_state->latestVersion = std::move(info);
}

void WebServiceFake::setClientVersion(Json info)
{
    std::lock_guard lock(m_state->mu);
    m_state->clientVersion = std::move(info);
}

void WebServiceFake::setProviders(Json rows)
{
    std::lock_guard lock(m_state->mu);
    m_state->providers = std::move(rows);
}

void WebServiceFake::setFile(std::string path, std::string bytes)
{
    std::lock_guard lock(m_state->mu);
    m_state->files[std::move(path)] = State::File { std::move(bytes), -1 };
}

// Keeps only the size; the bytes are made while a request is answered.
void WebServiceFake::setGeneratedFile(std::string path, std::int64_t size)
{
    std::lock_guard lock(m_state->mu);
    m_state->files[std::move(path)] = State::File { {}, size };
}

// Byte i is the letter at i % 26, so 28 bytes run from a to z and end in "ab". The size must not
// be negative, since the cast would turn it into a huge length.
std::string WebServiceFake::generatedBytes(std::int64_t size)
{
    std::string s(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>('a' + (i % 26));
    return s;
}

} // namespace fakes
