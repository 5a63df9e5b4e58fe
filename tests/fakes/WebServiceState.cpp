/*
 * Answers the web service's HTTP requests from in-memory state. State::serve holds mu for the
 * whole call, strips the /api/v1 prefix, parses the body and then tries the routes in order.
 * Login, registration and /latest-version come first; the rest run only after the bearer token has
 * been resolved to a user and that user's Account. The validators check a body's shape before a
 * route reads its fields. The helpers that serve calls, such as addUser and issueToken, do not
 * lock, so they need mu already held.
 */
#include "tests/fakes/WebServiceState.h"

#include <set>

#include "internal/core/Rfc3339.h"
#include "internal/core/Strings.h"

namespace fakes {

using Json = nlohmann::json;

namespace {

Answer ok(const Json& body) { return { 200, body.dump() }; }
Answer err(int status, std::string_view code) { return { status, Json { { "error", code } }.dump() }; }

std::string now3339() { return core::formatRfc3339(core::SysTime(std::chrono::system_clock::now())); }

// The body must be an object with exactly these keys.
bool keysExactly(const Json& body, std::initializer_list<std::string_view> keys)
{
    // The size test is what rejects extra keys: with a and b expected, a body of a, b and c has
    // size 3, not 2. A request without a body leaves a null Json, which fails is_object.
    if (!body.is_object() || body.size() != keys.size())
        return false;
    for (auto k : keys) {
        if (!body.contains(std::string(k)))
            return false;
    }
    return true;
}

// Call it only after keysExactly has passed: body is const here, and operator[] on a const Json is
// undefined for a missing key. The routes keep that order with a short-circuiting ||.
bool allStrings(const Json& body, std::initializer_list<std::string_view> keys)
{
    for (auto k : keys) {
        if (!body[std::string(k)].is_string())
            return false;
    }
    return true;
}

// Reads the decimal id that must make up the whole rest of the path. With the prefix
// "/terminology/", "/terminology/42" gives 42, while "/terminology/", "/terminology/-1" and
// "/terminology/42/x" give nothing, so the route is not taken.
std::optional<std::int64_t> idAfter(std::string_view path, std::string_view prefix)
{
    if (!path.starts_with(prefix))
        return std::nullopt;
    auto rest = path.substr(prefix.size());
    // Eighteen digits reach at most 999999999999999999, which fits std::int64_t, so the
    // multiplication below cannot overflow.
    if (rest.empty() || rest.size() > 18)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Returns the first matching value as it stands, without percent-decoding. "scene=12&x=1" with the
// key scene gives "12"; an absent key and an empty value both give an empty string.
std::string queryValue(std::string_view query, std::string_view key)
{
    for (const auto& part : core::split(query, "&")) {
        auto eq = part.find('=');
        if (eq != std::string::npos && std::string_view(part).substr(0, eq) == key)
            return part.substr(eq + 1);
    }
    return {};
}

bool validTermGroups(const Json& groups)
{
    if (!groups.is_array())
        return false;
    for (const auto& g : groups) {
        if (!keysExactly(g, { "lang", "terms" }) || !g["lang"].is_string() || !g["terms"].is_array())
            return false;
        for (const auto& t : g["terms"]) {
            if (!t.is_string())
                return false;
        }
    }
    return true;
}

// Checks one entry of a /corrections batch: the four required strings must be there, possibly
// empty, and any other key must come from the optional list.
bool validCorrection(const Json& c)
{
    static const std::set<std::string> required { "client_event_id", "scene_name", "correction_type", "source_language" };
    static const std::set<std::string> optional { "target_language", "original_fragment", "corrected_fragment", "term_source",
        "term_target", "asr_engine", "asr_model", "translation_provider", "translation_model" };
    if (!c.is_object())
        return false;
    for (const auto& k : required) {
        if (!c.contains(k) || !c[k].is_string())
            return false;
    }
    for (auto it = c.begin(); it != c.end(); ++it) {
        if (required.count(it.key()))
            continue;
        // Optional keys are left out when empty, never sent empty.
        if (!optional.count(it.key()) || !it.value().is_string() || it.value().get<std::string>().empty())
            return false;
    }
    return true;
}

} // namespace

// Does not look for duplicates; /register/request-code does that earlier. push_back may move the
// vector's elements, so pointers from user() and references to a User do not survive this call.
std::int64_t WebServiceFake::State::addUser(std::string username, std::string password, std::string email, bool disabled)
{
    std::int64_t id = nextID++;
    users.push_back(User { id, std::move(username), std::move(password), std::move(email), disabled });
    return id;
}

// The counter keeps tokens distinct even for one user: user 3 logging in twice on a fresh state
// gets tok-3-1 and tok-3-2. The expiry is fixed here, so changing tokenLifetime later affects only
// new tokens.
std::string WebServiceFake::State::issueToken(std::int64_t userID)
{
    std::string t = "tok-" + std::to_string(userID) + "-" + std::to_string(nextToken++);
    tokens[t] = Token { userID, std::chrono::system_clock::now() + tokenLifetime };
    return t;
}

WebServiceFake::State::User* WebServiceFake::State::user(std::int64_t id)
{
    for (auto& u : users) {
        if (u.id == id)
            return &u;
    }
    return nullptr;
}

// Returns a copy, which stays usable after the lock is released even if files changes.
std::optional<WebServiceFake::State::File> WebServiceFake::State::file(const std::string& path) const
{
    std::lock_guard lock(mu);
    auto it = files.find(path);
    if (it == files.end())
        return std::nullopt;
    return it->second;
}

Answer WebServiceFake::State::serve(const HttpRequest& r)
{
    std::lock_guard lock(mu);
    constexpr std::string_view api = "/api/v1";
    if (!std::string_view(r.path).starts_with(api))
        return { 404, "" };
    const std::string path = r.path.substr(api.size());
    const std::string& m = r.method;

    Json body;
    bool hasBody = !r.body.empty();
    if (hasBody) {
        // The false turns off exceptions, so bad JSON comes back as a discarded value. This runs
        // before routing, so a broken body gets 400 whatever the route, even without a token.
        body = Json::parse(r.body, nullptr, false);
        if (body.is_discarded())
            return err(400, "invalid_json");
    }
    auto loginAnswer = [&](const User& u) {
        std::string token = issueToken(u.id);
        return ok(Json { { "token", token }, { "user_id", u.id }, { "username", u.username },
            { "expires_at", core::formatRfc3339(core::SysTime(tokens[token].expires)) } });
    };

    if (m == "POST" && path == "/login") {
        if (!keysExactly(body, { "username", "password", "device_fingerprint" }) || !allStrings(body, { "username", "password", "device_fingerprint" }))
            return err(400, "invalid_request");
        for (const auto& u : users) {
            // disabled is tested only after name and password match, so a disabled account with a
            // wrong password gets 401 invalid_credentials like any other.
            if (u.username == body["username"] && u.password == body["password"]) {
                if (u.disabled)
                    return err(403, "account_disabled");
                return loginAnswer(u);
            }
        }
        return err(401, "invalid_credentials");
    }
    if (m == "POST" && path == "/register/request-code") {
        if (!keysExactly(body, { "username", "email", "password", "device_fingerprint" })
            || !allStrings(body, { "username", "email", "password", "device_fingerprint" }))
            return err(400, "invalid_request");
        std::string email = body["email"];
        if (email.find('@') == std::string::npos)
            return err(400, "invalid_email");
        for (const auto& u : users) {
            if (u.username == body["username"])
                return err(409, "username_taken");
            if (!u.email.empty() && u.email == email)
                return err(409, "email_taken");
        }
        // A repeated request replaces the earlier one, so verify-code finds the latest username
        // and password for this email.
        std::erase_if(pending, [&](const Pending& p) { return p.email == email; });
        pending.push_back(Pending { body["username"], body["password"], email, registrationCode });
        return ok(Json { { "expires_in_seconds", 600 } });
    }
    if (m == "POST" && path == "/register/verify-code") {
        if (!keysExactly(body, { "email", "code" }) || !allStrings(body, { "email", "code" }))
            return err(400, "invalid_request");
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->email != body["email"])
                continue;
            if (it->code != body["code"])
                return err(400, "invalid_code");
            // Copy before erasing, since erase ends the life of the element the iterator points
            // to.
            Pending p = *it;
            pending.erase(it);
            std::int64_t id = addUser(p.username, p.password, p.email, false);
            return loginAnswer(*user(id));
        }
        return err(400, "code_expired");
    }
    if (m == "GET" && path == "/latest-version")
        return ok(latestVersion);

    // Everything else needs a live token.
    std::string auth = r.header("Authorization");
    if (!auth.starts_with("Bearer "))
        return err(401, "unauthorized");
    auto tok = tokens.find(auth.substr(7));
    if (tok == tokens.end())
        return err(401, "unauthorized");
    // A token counts as expired from the exact moment in expires. It stays in the map, so later
    // tries keep getting token_expired and not unauthorized.
    if (tok->second.expires <= std::chrono::system_clock::now())
        return err(401, "token_expired");
    const std::int64_t uid = tok->second.userID;
    // Created empty on first use. References into a std::map survive later insertions, so acc
    // stays good for the rest of the call.
    Account& acc = account(uid);

    if (m == "POST" && path == "/logout") {
        if (hasBody)
            return err(400, "invalid_request");
        tokens.erase(tok);
        return ok(Json::object());
    }
    if (m == "POST" && path == "/change-password") {
        if (!keysExactly(body, { "old_password", "new_password" }) || !allStrings(body, { "old_password", "new_password" }))
            return err(400, "invalid_request");
        User* u = user(uid);
        if (!u || u->password != body["old_password"])
            return err(400, "invalid_old_password");
        u->password = body["new_password"];
        return ok(Json::object());
    }
    if (m == "GET" && path == "/client-version")
        return ok(clientVersion);
    if (m == "GET" && path == "/settings") {
        Json s = Json::object();
        for (const auto& [k, v] : acc.settings)
            s[k] = v;
        return ok(Json { { "settings", s } });
    }
    if (m == "PUT" && std::string_view(path).starts_with("/settings/")) {
        if (!keysExactly(body, { "value" }))
            return err(400, "invalid_request");
        // "/settings/" is 10 characters long, so PUT /settings/theme stores under "theme". The
        // value may be any JSON, null included.
        acc.settings[path.substr(10)] = body["value"];
        return ok(Json::object());
    }
    if (m == "GET" && path == "/api-config")
        return ok(Json { { "providers", providers } });

    if (path == "/meeting-scenes" && m == "GET")
        return ok(Json { { "scenes", acc.scenes }, { "max_scenes", maxScenes } });
    // except is the scene being edited, so it may keep its own name. Creation passes 0, which
    // matches no scene because nextID starts at 1.
    auto nameTaken = [&](const std::string& name, std::int64_t except) {
        for (const auto& s : acc.scenes) {
            if (s["name"] == name && s["id"] != except)
                return true;
        }
        return false;
    };
    if (path == "/meeting-scenes" && m == "POST") {
        if (!keysExactly(body, { "name", "description", "template", "term_groups" }) || !allStrings(body, { "name", "description", "template" })
            || !validTermGroups(body["term_groups"]))
            return err(400, "invalid_request");
        // The limit is tested before the name, so with maxScenes at 6 a seventh scene gets
        // scene_limit_reached even if its name is also taken.
        if (static_cast<int>(acc.scenes.size()) >= maxScenes)
            return err(409, "scene_limit_reached");
        if (nameTaken(body["name"], 0))
            return err(409, "scene_name_taken");
        std::string now = now3339();
        Json scene { { "id", nextID++ }, { "name", body["name"] }, { "description", body["description"] }, { "template", body["template"] },
            { "term_groups", body["term_groups"] }, { "created_at", now }, { "updated_at", now } };
        acc.scenes.push_back(scene);
        return ok(Json { { "scene", scene } });
    }
    if (auto id = idAfter(path, "/meeting-scenes/")) {
        auto it = std::find_if(acc.scenes.begin(), acc.scenes.end(), [&](const Json& s) { return s["id"] == *id; });
        if (m == "PUT") {
            // template is set at creation only, so a body that sends it here gets 400. The shape
            // is checked before existence: a bad body for an unknown id gives 400, not 404.
            if (!keysExactly(body, { "name", "description", "term_groups" }) || !allStrings(body, { "name", "description" })
                || !validTermGroups(body["term_groups"]))
                return err(400, "invalid_request");
            if (it == acc.scenes.end())
                return err(404, "not_found");
            if (nameTaken(body["name"], *id))
                return err(409, "scene_name_taken");
            (*it)["name"] = body["name"];
            (*it)["description"] = body["description"];
            (*it)["term_groups"] = body["term_groups"];
            (*it)["updated_at"] = now3339();
            return ok(Json { { "scene", *it } });
        }
        if (m == "DELETE") {
            if (hasBody)
                return err(400, "invalid_request");
            if (it == acc.scenes.end())
                return err(404, "not_found");
            acc.scenes.erase(it);
            // Terms go with their scene, so none are left pointing at a deleted id. The comparison
            // uses *id, as erase has invalidated the iterator.
            std::erase_if(acc.terminology, [&](const Json& t) { return t["scene_id"] == *id; });
            std::erase_if(acc.asrTerms, [&](const Json& t) { return t["scene_id"] == *id; });
            return ok(Json::object());
        }
    }
    if (m == "GET" && path == "/meeting-context") {
        std::string scene = queryValue(r.query, "scene");
        // 0 stands for the general context, which has no scene record and answers with a null
        // scene.
        std::int64_t sceneID = 0;
        Json sceneRecord = nullptr;
        if (scene != "general") {
            // Adding the slash lets idAfter parse a bare number: scene=12 becomes "/12" and gives
            // 12. A missing scene parameter becomes "/" and gets 400.
            auto id = idAfter("/" + scene, "/");
            if (!id)
                return err(400, "invalid_request");
            auto it = std::find_if(acc.scenes.begin(), acc.scenes.end(), [&](const Json& s) { return s["id"] == *id; });
            if (it == acc.scenes.end())
                return err(404, "not_found");
            sceneID = *id;
            sceneRecord = *it;
        }
        Json terms = Json::array(), asr = Json::array();
        for (const auto& t : acc.terminology) {
            if (t["scene_id"] == sceneID)
                terms.push_back(t);
        }
        for (const auto& t : acc.asrTerms) {
            if (t["scene_id"] == sceneID)
                asr.push_back(t);
        }
        return ok(Json { { "scene", sceneRecord }, { "terminology", terms }, { "asr_terms", asr } });
    }
    if (m == "POST" && path == "/terminology") {
        if (!keysExactly(body, { "scene_id", "source_language", "target_language", "source_term", "target_term" })
            || !body["scene_id"].is_number_integer() || !allStrings(body, { "source_language", "target_language", "source_term", "target_term" }))
            return err(400, "invalid_request");
        std::string now = now3339();
        Json t = body;
        t["id"] = nextID++;
        t["created_at"] = now;
        t["updated_at"] = now;
        acc.terminology.push_back(t);
        return ok(Json { { "term", t } });
    }
    if (auto id = idAfter(path, "/terminology/")) {
        auto it = std::find_if(acc.terminology.begin(), acc.terminology.end(), [&](const Json& t) { return t["id"] == *id; });
        if (m == "PUT") {
            if (!keysExactly(body, { "source_term", "target_term" }) || !allStrings(body, { "source_term", "target_term" }))
                return err(400, "invalid_request");
            if (it == acc.terminology.end())
                return err(404, "not_found");
            (*it)["source_term"] = body["source_term"];
            (*it)["target_term"] = body["target_term"];
            (*it)["updated_at"] = now3339();
            return ok(Json { { "term", *it } });
        }
        if (m == "DELETE") {
            if (hasBody)
                return err(400, "invalid_request");
            if (it == acc.terminology.end())
                return err(404, "not_found");
            acc.terminology.erase(it);
            return ok(Json::object());
        }
    }
    if (m == "POST" && path == "/asr-terms") {
        if (!keysExactly(body, { "scene_id", "language", "term", "misheard", "origin" }) || !body["scene_id"].is_number_integer()
            || !allStrings(body, { "language", "term", "misheard", "origin" }))
            return err(400, "invalid_request");
        std::string now = now3339();
        Json t = body;
        t["id"] = nextID++;
        t["created_at"] = now;
        t["updated_at"] = now;
        acc.asrTerms.push_back(t);
        return ok(Json { { "asr_term", t } });
    }
    if (m == "POST" && path == "/corrections") {
        if (!keysExactly(body, { "corrections" }) || !body["corrections"].is_array())
            return err(400, "invalid_request");
        const Json& list = body["corrections"];
        if (list.size() > 50)
            return err(400, "too_many_corrections");
        // Every entry is checked before any is stored, so one bad entry rejects the whole batch
        // and leaves the state untouched.
        for (const auto& c : list) {
            if (!validCorrection(c))
                return err(400, "invalid_correction");
        }
        int accepted = 0;
        for (const auto& c : list) {
            // operator[] adds a false entry for an unseen id, set to true just below. A batch with
            // ids a, b, a on a fresh state gives accepted 2 and raises duplicateCorrections by 1.
            if (correctionIDs[c["client_event_id"]]) {
                ++duplicateCorrections;
                continue;
            }
            correctionIDs[c["client_event_id"]] = true;
            corrections.push_back(c);
            ++accepted;
        }
        return ok(Json { { "accepted", accepted } });
    }
    if (m == "GET" && path == "/meeting-plan") {
        // planNow, when set, replaces the system clock. From 12:00:00 the default nextCheckIn of
        // 600 seconds gives 12:10:00.
        auto next = (planNow ? planNow() : core::SysTime(std::chrono::system_clock::now())) + acc.nextCheckIn;
        return ok(Json { { "plan", acc.plan }, { "next_check_at", core::formatRfc3339(next) } });
    }
    // Reached only with a live token, since an unknown path without one has already got 401. The
    // body is empty, unlike the not_found answer for a missing record.
    return { 404, "" };
}

} // namespace fakes
