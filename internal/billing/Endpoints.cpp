/*
 * Turns each endpoint of the service into a typed method of Client. A method builds its JSON body,
 * sets up a decoder that writes into a local record, runs the exchange through doJSON or call, and
 * then turns the Outcome into a Result or a pair. Decoders run inside the exchange, so a decoding
 * error counts as a failure of that base URL and the record may be read only after the exchange
 * returns. Methods use call directly when they need another repeat rule, another token or no
 * secret; the rest take the defaults of doJSON.
 */
#include <nlohmann/json.hpp>

#include "internal/billing/Client.h"
#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Strings.h"
#include "internal/translate/FormEncoding.h"

// The service's endpoints, each a thin call of the generic exchange.
namespace billing {

namespace jf = core::json_fields;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

namespace {

// Answers are objects; a bare null decodes into nothing.
core::Result<> answerObject(const Json& j)
{
    // Null passes here, so the callers' records keep the values they started with.
    if (!j.is_null() && !j.is_object())
        return core::fail(jf::typeError("answer", j, "object"));
    return {};
}

// An answer object whose `key` holds a record of type T.
template<class T>
AnswerDecoder recordAt(std::string_view key, T& out)
{
    // The decoder keeps a reference to out and a view of key, so both must live until the exchange
    // is over. Callers pass a string literal and a local declared before the decoder.
    return [key, &out](const Json& j) -> core::Result<> {
        TRY(answerObject(j));
        return jf::forEachMatch(j, key, [&](const Json& v) { return decode(v, out); });
    };
}

// A service that lacks a feature answers 404 or 405 without a code.
core::Error unsupportedAs(const core::Error& err, const core::Error& sentinel)
{
    // The empty code is what tells a missing feature from a missing record: a 404 with a code of
    // its own stays an APIError the caller can read, a 404 without one becomes the sentinel.
    const APIError* a = asAPIError(err);
    if (a && (a->StatusCode == 404 || a->StatusCode == 405) && a->Code.empty())
        return sentinel;
    return err;
}

// Called after the exchange, never with it as an argument: the value is
// filled by the exchange's decoder.
template<class T>
core::Result<T> resultOf(const Outcome& o, T value)
{
    if (!o.ok())
        return core::fail(o.Err);
    return value;
}

core::Result<> resultOf(const Outcome& o)
{
    if (!o.ok())
        return core::fail(o.Err);
    return {};
}

// For the meeting endpoints, whose callers tell a service without the feature from a failed
// request by errMeetingAIUnsupported.
core::Result<> meetingAI(const Outcome& o)
{
    if (!o.ok())
        return core::fail(unsupportedAs(o.Err, errMeetingAIUnsupported));
    return {};
}

OJson termGroups(const std::vector<SceneTermGroup>& groups)
{
    // Starts as an array, so no groups are sent as [] and not as null.
    OJson a = OJson::array();
    for (const auto& g : groups)
        a.push_back(encode(g));
    return a;
}

// A login answer: a LoginResult with a token. One without (an empty or
// null answer, an empty "token") would sign the operator in to a session
// every later call is refused in.
AnswerDecoder loginAnswer(LoginResult& out)
{
    return [&out](const Json& j) -> core::Result<> {
        TRY(decode(j, out));
        // A token of blanks counts as none. The failure makes the answer unreadable, so Login goes
        // on to the next base URL.
        if (core::trimSpace(out.Token).empty())
            return core::fail(errNoLoginToken);
        return {};
    };
}

} // namespace

core::Result<LoginResult> Client::Login(std::string_view username, std::string_view password, std::string_view fingerprint)
{
    OJson body { { "username", username }, { "password", password }, { "device_fingerprint", fingerprint } };
    LoginResult r;
    AnswerDecoder d = loginAnswer(r);
    // Asking again only issues another token: safe to repeat on the backup.
    auto o = call("POST", "/api/v1/login", &body, &d, false, Way { .repeat = Repeat::Safe });
    // The token is stored only after a full success, and before r is moved into the result. A
    // failed login leaves the earlier token in place.
    if (o.ok())
        SetToken(r.Token);
    return resultOf(o, std::move(r));
}

core::Result<int> Client::RequestRegistrationCode(std::string_view username, std::string_view email, std::string_view password,
    std::string_view fingerprint)
{
    OJson body { { "username", username }, { "email", email }, { "password", password }, { "device_fingerprint", fingerprint } };
    int seconds = 0;
    AnswerDecoder d = [&](const Json& j) -> core::Result<> {
        TRY(answerObject(j));
        return jf::read(j, "expires_in_seconds", seconds);
    };
    // A second request mails a fresh code in place of the first.
    auto o = call("POST", "/api/v1/register/request-code", &body, &d, false, Way { .repeat = Repeat::Safe });
    return resultOf(o, seconds);
}

core::Result<LoginResult> Client::VerifyRegistrationCode(std::string_view email, std::string_view code)
{
    OJson body { { "email", email }, { "code", code } };
    LoginResult r;
    AnswerDecoder d = loginAnswer(r);
    // Unlike Login this keeps the POST rule of doJSON: once the request may have arrived, a lost
    // or unreadable answer ends the call, since the account may already exist.
    auto o = doJSON("POST", "/api/v1/register/verify-code", &body, &d, false);
    if (o.ok())
        SetToken(r.Token);
    return resultOf(o, std::move(r));
}

// Works on a copy of the current token. Neither form of Logout clears the token held by the
// client.
core::Result<> Client::Logout() { return Logout(Token()); }

// The given token is the bearer for this call alone, so a login that stores a new token meanwhile
// is not affected.
core::Result<> Client::Logout(std::string_view token)
{
    // Ending a session twice ends it once.
    return resultOf(
        call("POST", "/api/v1/logout", nullptr, nullptr, true, Way { .repeat = Repeat::Safe, .token = std::string(token) }));
}

core::Result<> Client::ChangePassword(std::string_view oldPassword, std::string_view newPassword)
{
    OJson body { { "old_password", oldPassword }, { "new_password", newPassword } };
    // Without a decoder any 2xx answer is a success. As a POST it goes to another base URL only if
    // the request was never sent.
    return resultOf(doJSON("POST", "/api/v1/change-password", &body, nullptr, true));
}

std::pair<LatestVersionInfo, core::Error> Client::GetLatestVersion(std::string_view current)
{
    std::string path = "/api/v1/latest-version";
    if (!current.empty())
        path += "?current=" + translate::formEscape(current);
    LatestVersionInfo info;
    AnswerDecoder d = [&](const Json& j) { return decode(j, info); };
    // Goes out without a bearer and is marked as carrying no secret, unlike GetClientVersion,
    // which sends the token.
    auto o = call("GET", path, nullptr, &d, false, Way { .secret = Secret::None });
    // The error is handed back beside the record, so callers have to check it before they trust
    // the fields.
    return { std::move(info), o.Err };
}

std::pair<LatestVersionInfo, core::Error> Client::GetClientVersion(std::string_view current)
{
    LatestVersionInfo info;
    AnswerDecoder d = [&](const Json& j) { return decode(j, info); };
    auto o = doJSON("GET", "/api/v1/client-version?current=" + translate::formEscape(current), nullptr, &d, true);
    return { std::move(info), o.Err };
}

core::Result<RawSettings> Client::GetUserSettings()
{
    RawSettings settings;
    AnswerDecoder d = [&](const Json& j) -> core::Result<> {
        TRY(answerObject(j));
        return jf::forEachMatch(j, "settings", [&](const Json& v) -> core::Result<> {
            // Begins from an empty map, so entries of an earlier match do not mix with these. A
            // null value then means no settings.
            settings.clear();
            if (v.is_null())
                return {};
            if (!v.is_object())
                return core::fail(jf::typeError("settings", v, "object"));
            // Values are kept as JSON text: the string en is stored with its quotes, the number 3
            // as 3. PutUserSetting takes the same form, so a value read here can be written back
            // unchanged.
            for (auto it = v.begin(); it != v.end(); ++it)
                settings[it.key()] = it.value().dump();
            return {};
        });
    };
    auto o = doJSON("GET", "/api/v1/settings", nullptr, &d, true);
    if (!o.ok())
        return core::fail(unsupportedAs(o.Err, errSettingsSyncUnsupported));
    return settings;
}

core::Result<> Client::PutUserSetting(std::string_view key, std::string_view valueJson)
{
    OJson value;
    try {
        // Parsing first keeps bad text from being sent and puts the value into the body as JSON:
        // true goes out as {"value":true}, not as a string. Anything after the first value is an
        // error here, unlike in the answers.
        value = OJson::parse(valueJson);
    } catch (const nlohmann::json::exception& e) {
        return core::fail(core::sprintf("billing: encode setting %q: %s", key, e.what()));
    }
    OJson body { { "value", std::move(value) } };
    auto o = doJSON("PUT", "/api/v1/settings/" + std::string(key), &body, nullptr, true);
    if (!o.ok())
        return core::fail(unsupportedAs(o.Err, errSettingsSyncUnsupported));
    return {};
}

core::Result<std::vector<APIProviderConfig>> Client::GetAPIConfig()
{
    std::vector<APIProviderConfig> list;
    AnswerDecoder d = [&](const Json& j) -> core::Result<> {
        TRY(answerObject(j));
        return decodeList(j, "providers", list);
    };
    auto o = doJSON("GET", "/api/v1/api-config", nullptr, &d, true);
    // No sentinel here: a 404 without a code reaches the caller as an APIError.
    return resultOf(o, std::move(list));
}

core::Result<Client::SceneList> Client::ListMeetingScenes()
{
    SceneList out;
    // The steps run in order and the first failure ends the decoding, so one field of the wrong
    // type fails the whole answer.
    AnswerDecoder d = [&](const Json& j) -> core::Result<> {
        TRY(answerObject(j));
        TRY(decodeList(j, "scenes", out.Scenes));
        return jf::read(j, "max_scenes", out.MaxScenes);
    };
    auto o = doJSON("GET", "/api/v1/meeting-scenes", nullptr, &d, true);
    TRY(meetingAI(o));
    return out;
}
core::Result<MeetingScene> Client::CreateMeetingScene(std::string_view name, std::string_view description,
    std::string_view templateKey, const std::vector<SceneTermGroup>& groups)
{
    // The template is sent on creation only; UpdateMeetingScene has no such field.
    OJson body { { "name", name }, { "description", description }, { "template", templateKey }, { "term_groups", termGroups(groups) } };
    MeetingScene scene;
    auto d = recordAt("scene", scene);
    TRY(meetingAI(doJSON("POST", "/api/v1/meeting-scenes", &body, &d, true)));
    return scene;
}

core::Result<MeetingScene> Client::UpdateMeetingScene(std::int64_t id, std::string_view name, std::string_view description,
    const std::vector<SceneTermGroup>& groups)
{
    // The term groups given here are sent in full, so a caller who changes one group has to pass
    // the others as well.
    OJson body { { "name", name }, { "description", description }, { "term_groups", termGroups(groups) } };
    MeetingScene scene;
    auto d = recordAt("scene", scene);
    TRY(meetingAI(doJSON("PUT", core::sprintf("/api/v1/meeting-scenes/%d", id), &body, &d, true)));
    return scene;
}

core::Result<> Client::DeleteMeetingScene(std::int64_t id)
{
    // A DELETE may be repeated: if the answer of the first base URL is lost, the next one is asked
    // too, and its answer is the one the caller gets.
    return meetingAI(doJSON("DELETE", core::sprintf("/api/v1/meeting-scenes/%d", id), nullptr, nullptr, true));
}

core::Result<MeetingContext> Client::GetMeetingContext(std::int64_t sceneID)
{
    // Id 0 stands for the general scene: 0 asks for scene=general, 7 for scene=7.
    std::string scene = sceneID == 0 ? std::string("general") : core::sprintf("%d", sceneID);
    MeetingContext ctx;
    AnswerDecoder d = [&](const Json& j) { return decode(j, ctx); };
    TRY(meetingAI(doJSON("GET", "/api/v1/meeting-context?scene=" + scene, nullptr, &d, true)));
    return ctx;
}

core::Result<Terminology> Client::SaveTerminology(const Terminology& term)
{
    // Just these five fields go out. The caller gets back the record from the service's answer,
    // not a copy of term.
    OJson body { { "scene_id", term.SceneID }, { "source_language", term.SourceLanguage }, { "target_language", term.TargetLanguage },
        { "source_term", term.SourceTerm }, { "target_term", term.TargetTerm } };
    Terminology saved;
    auto d = recordAt("term", saved);
    TRY(meetingAI(doJSON("POST", "/api/v1/terminology", &body, &d, true)));
    return saved;
}

core::Result<Terminology> Client::UpdateTerminology(std::int64_t id, std::string_view sourceTerm, std::string_view targetTerm)
{
    // The scene and the languages are not part of this request; it carries the two terms alone.
    OJson body { { "source_term", sourceTerm }, { "target_term", targetTerm } };
    Terminology saved;
    auto d = recordAt("term", saved);
    TRY(meetingAI(doJSON("PUT", core::sprintf("/api/v1/terminology/%d", id), &body, &d, true)));
    return saved;
}

core::Result<> Client::DeleteTerminology(std::int64_t id)
{
    return meetingAI(doJSON("DELETE", core::sprintf("/api/v1/terminology/%d", id), nullptr, nullptr, true));
}

core::Result<ASRTerm> Client::SaveASRTerm(const ASRTerm& term)
{
    OJson body { { "scene_id", term.SceneID }, { "language", term.Language }, { "term", term.Term }, { "misheard", term.Misheard },
        { "origin", term.Origin } };
    ASRTerm saved;
    auto d = recordAt("asr_term", saved);
    // A POST, so when its answer is lost the term may have been saved although the caller gets an
    // error.
    TRY(meetingAI(doJSON("POST", "/api/v1/asr-terms", &body, &d, true)));
    return saved;
}

core::Result<int> Client::UploadCorrections(const std::vector<CorrectionUpload>& batch)
{
    // The batch travels as one request, and an empty batch is still sent, as [].
    OJson list = OJson::array();
    for (const auto& c : batch)
        list.push_back(encode(c));
    OJson body { { "corrections", std::move(list) } };
    int accepted = 0;
    AnswerDecoder d = [&](const Json& j) -> core::Result<> {
        TRY(answerObject(j));
        return jf::read(j, "accepted", accepted);
    };
    TRY(meetingAI(doJSON("POST", "/api/v1/corrections", &body, &d, true)));
    // This is the service's own count, not the size of the batch. After an unreadable answer the
    // caller gets an error and the batch is not sent again, though the service may have taken it.
    return accepted;
}

core::Result<Client::PlanAnswer> Client::GetMeetingPlan()
{
    PlanAnswer out;
    AnswerDecoder d = [&](const Json& j) -> core::Result<> {
        TRY(answerObject(j));
        TRY(decodeOptional(j, "plan", out.Plan));
        return jf::read(j, "next_check_at", out.NextCheckAt);
    };
    auto o = doJSON("GET", "/api/v1/meeting-plan", nullptr, &d, true);
    // Errors pass through unchanged, without the mapping to errMeetingAIUnsupported that the scene
    // and term calls use.
    return resultOf(o, std::move(out));
}

} // namespace billing
