/*
 * Turns the web service's JSON into records and some records back into JSON. Each decode first
 * checks the shape of its value with isRecord, then reads one key at a time and stops at the first
 * error, so a failed decode can leave a record partly filled. Nested records go through readList
 * and readRecord, which call the decode of the element type, while decodeList and decodeOptional
 * offer the same two to other files. The encode functions use ordered_json, so the keys are
 * written in the order they are added.
 */
#include "internal/billing/Records.h"

#include <nlohmann/json.hpp>

#include "internal/core/JsonFields.h"

namespace billing {

namespace jf = core::json_fields;
using Json = nlohmann::json;

namespace {

// A record value must be an object; null leaves the record as it is.
core::Result<bool> isRecord(const Json& j, std::string_view what)
{
    // False is a success, not an error: it tells decode to return at once with the record
    // untouched. A null inside a list therefore still counts as an element, so [null] gives one
    // record holding its default values.
    if (j.is_null())
        return false;
    if (!j.is_object())
        return core::fail(jf::typeError(what, j, "object"));
    return true;
}

// Reads a list of records, building it aside and moving it into out only when every element has
// decoded. A bad element thus leaves out as it was. When the key occurs twice, the later array
// replaces the earlier one whole: [a, b] followed by [c] ends as [c].
template<class T>
core::Result<> readList(const Json& obj, std::string_view key, std::vector<T>& out)
{
    return jf::forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        // Null empties the list, including what an earlier duplicate of the key put there. That
        // differs from isRecord, where null changes nothing.
        if (v.is_null()) {
            out.clear();
            return {};
        }
        if (!v.is_array())
            return core::fail(jf::typeError(key, v, "array"));
        std::vector<T> list;
        list.reserve(v.size());
        // The new element is appended first and decoded in place. The reference from emplace_back
        // stays valid during the call because nothing else grows the list meanwhile.
        for (const auto& e : v)
            TRY(decode(e, list.emplace_back()));
        out = std::move(list);
        return {};
    });
}

// Reads an optional record. A missing key leaves out alone and null resets it, while an empty
// object gives a present record with default fields.
template<class T>
core::Result<> readRecord(const Json& obj, std::string_view key, std::optional<T>& out)
{
    return jf::forEachMatch(obj, key, [&](const Json& v) -> core::Result<> {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        // Work starts from a copy of the value already there, so duplicate keys merge instead of
        // replacing each other: {"id": 1, "name": "a"} followed by {"id": 2} ends with id 2 and
        // name a. The copy also keeps out unchanged when decode fails halfway.
        T t = out.value_or(T {});
        TRY(decode(v, t));
        out = std::move(t);
        return {};
    });
}

} // namespace

core::Result<> decode(const Json& j, LoginResult& r)
{
    if (!TRY(isRecord(j, "LoginResult")))
        return {};
    TRY(jf::read(j, "token", r.Token));
    TRY(jf::read(j, "user_id", r.UserID));
    TRY(jf::read(j, "username", r.Username));
    // The time stays the text the service sent; it is neither parsed nor checked here, so code
    // that compares it must do both.
    TRY(jf::read(j, "expires_at", r.ExpiresAt));
    return {};
}

core::Result<> decode(const Json& j, LatestVersionInfo& r)
{
    if (!TRY(isRecord(j, "LatestVersionInfo")))
        return {};
    TRY(jf::read(j, "version", r.Version));
    TRY(jf::read(j, "notes", r.Notes));
    TRY(jf::read(j, "download_url", r.DownloadURL));
    TRY(jf::read(j, "file_size", r.FileSize));
    TRY(jf::read(j, "sha256", r.SHA256));
    TRY(jf::read(j, "recent_versions", r.RecentVersions));
    TRY(jf::read(j, "manifest_url", r.ManifestURL));
    TRY(jf::read(j, "must_update", r.MustUpdate));
    TRY(jf::read(j, "custom", r.Custom));
    TRY(jf::read(j, "custom_expires_at", r.CustomExpiresAt));
    return {};
}

core::Result<> decode(const Json& j, APIProviderConfig& r)
{
    if (!TRY(isRecord(j, "APIProviderConfig")))
        return {};
    TRY(jf::read(j, "kind", r.Kind));
    TRY(jf::read(j, "provider", r.Provider));
    TRY(jf::read(j, "label", r.Label));
    TRY(jf::read(j, "region", r.Region));
    TRY(jf::read(j, "endpoint", r.Endpoint));
    TRY(jf::read(j, "api_key", r.APIKey));
    TRY(jf::read(j, "model", r.Model));
    // In a fresh record the number stays 0 when the key is missing, so the record alone cannot
    // tell an absent timeout from a zero one.
    TRY(jf::read(j, "timeout_ms", r.TimeoutMS));
    TRY(jf::read(j, "extra", r.Extra));
    TRY(jf::read(j, "sort_order", r.SortOrder));
    return {};
}

core::Result<> decode(const Json& j, ReplacementRuleSetting& r)
{
    if (!TRY(isRecord(j, "ReplacementRuleSetting")))
        return {};
    TRY(jf::read(j, "from", r.From));
    TRY(jf::read(j, "to", r.To));
    return {};
}

core::Result<> decode(const Json& j, SceneTermGroup& r)
{
    if (!TRY(isRecord(j, "SceneTermGroup")))
        return {};
    TRY(jf::read(j, "lang", r.Lang));
    TRY(jf::read(j, "terms", r.Terms));
    return {};
}

core::Result<> decode(const Json& j, MeetingScene& r)
{
    if (!TRY(isRecord(j, "MeetingScene")))
        return {};
    TRY(jf::read(j, "id", r.ID));
    TRY(jf::read(j, "name", r.Name));
    TRY(jf::read(j, "description", r.Description));
    TRY(jf::read(j, "template", r.Template));
    // Each group passes through its own decode, and an error in one ends the whole scene, leaving
    // the two times below unread.
    TRY(readList(j, "term_groups", r.TermGroups));
    TRY(jf::read(j, "created_at", r.CreatedAt));
    TRY(jf::read(j, "updated_at", r.UpdatedAt));
    return {};
}

core::Result<> decode(const Json& j, Terminology& r)
{
    if (!TRY(isRecord(j, "Terminology")))
        return {};
    TRY(jf::read(j, "id", r.ID));
    TRY(jf::read(j, "scene_id", r.SceneID));
    TRY(jf::read(j, "source_language", r.SourceLanguage));
    TRY(jf::read(j, "target_language", r.TargetLanguage));
    TRY(jf::read(j, "source_term", r.SourceTerm));
    TRY(jf::read(j, "target_term", r.TargetTerm));
    TRY(jf::read(j, "created_at", r.CreatedAt));
    TRY(jf::read(j, "updated_at", r.UpdatedAt));
    return {};
}

core::Result<> decode(const Json& j, ASRTerm& r)
{
    if (!TRY(isRecord(j, "ASRTerm")))
        return {};
    TRY(jf::read(j, "id", r.ID));
    TRY(jf::read(j, "scene_id", r.SceneID));
    TRY(jf::read(j, "language", r.Language));
    TRY(jf::read(j, "term", r.Term));
    TRY(jf::read(j, "misheard", r.Misheard));
    TRY(jf::read(j, "origin", r.Origin));
    TRY(jf::read(j, "created_at", r.CreatedAt));
    TRY(jf::read(j, "updated_at", r.UpdatedAt));
    return {};
}

core::Result<> decode(const Json& j, MeetingContext& r)
{
    if (!TRY(isRecord(j, "MeetingContext")))
        return {};
    // The scene is optional where the lists are not: in a fresh context a missing or null scene
    // stays nullopt, while missing or null lists are simply empty.
    TRY(readRecord(j, "scene", r.Scene));
    TRY(readList(j, "terminology", r.Terminology));
    TRY(readList(j, "asr_terms", r.ASRTerms));
    return {};
}

// Reads back what encode writes for this record. A key that encode left out stays an empty string
// in a fresh record, so nothing is lost on the way; a key renamed here must be renamed there too.
core::Result<> decode(const Json& j, CorrectionUpload& r)
{
    if (!TRY(isRecord(j, "CorrectionUpload")))
        return {};
    TRY(jf::read(j, "client_event_id", r.ClientEventID));
    TRY(jf::read(j, "scene_name", r.SceneName));
    TRY(jf::read(j, "correction_type", r.CorrectionType));
    TRY(jf::read(j, "source_language", r.SourceLanguage));
    TRY(jf::read(j, "target_language", r.TargetLanguage));
    TRY(jf::read(j, "original_fragment", r.OriginalFragment));
    TRY(jf::read(j, "corrected_fragment", r.CorrectedFragment));
    TRY(jf::read(j, "term_source", r.TermSource));
    TRY(jf::read(j, "term_target", r.TermTarget));
    TRY(jf::read(j, "asr_engine", r.ASREngine));
    TRY(jf::read(j, "asr_model", r.ASRModel));
    TRY(jf::read(j, "translation_provider", r.TranslationProvider));
    TRY(jf::read(j, "translation_model", r.TranslationModel));
    return {};
}

core::Result<> decode(const Json& j, MeetingPlan& r)
{
    if (!TRY(isRecord(j, "MeetingPlan")))
        return {};
    TRY(jf::read(j, "id", r.ID));
    TRY(jf::read(j, "name", r.Name));
    TRY(jf::read(j, "starts_at", r.StartsAt));
    TRY(jf::read(j, "ends_at", r.EndsAt));
    TRY(jf::read(j, "source_lang", r.SourceLang));
    TRY(jf::read(j, "target_langs", r.TargetLangs));
    TRY(jf::read(j, "script_strict", r.ScriptStrict));
    TRY(jf::read(j, "script_name", r.ScriptName));
    TRY(jf::read(j, "script_size", r.ScriptSize));
    // The hash and the URL are kept as sent. DownloadMeetingPlanScript resolves the URL it is
    // given and compares a hash only when it is not empty.
    TRY(jf::read(j, "script_sha256", r.ScriptSHA256));
    TRY(jf::read(j, "script_url", r.ScriptURL));
    TRY(jf::read(j, "updated_at", r.UpdatedAt));
    return {};
}

// readList and readRecord are templates local to this file, so each record type needed outside
// gets its own overload here and in the header.
core::Result<> decodeList(const Json& obj, std::string_view key, std::vector<MeetingScene>& out) { return readList(obj, key, out); }
core::Result<> decodeList(const Json& obj, std::string_view key, std::vector<APIProviderConfig>& out) { return readList(obj, key, out); }
core::Result<> decodeOptional(const Json& obj, std::string_view key, std::optional<MeetingPlan>& out) { return readRecord(obj, key, out); }

nlohmann::ordered_json encode(const CorrectionUpload& c)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["client_event_id"] = c.ClientEventID;
    j["scene_name"] = c.SceneName;
    j["correction_type"] = c.CorrectionType;
    j["source_language"] = c.SourceLanguage;
    // Adds a key only when its text is not empty: an empty TargetLanguage gives no target_language
    // key at all, not one holding "".
    auto optional = [&](const char* key, const std::string& v) {
        if (!v.empty())
            j[key] = v;
    };
    optional("target_language", c.TargetLanguage);
    optional("original_fragment", c.OriginalFragment);
    optional("corrected_fragment", c.CorrectedFragment);
    optional("term_source", c.TermSource);
    optional("term_target", c.TermTarget);
    optional("asr_engine", c.ASREngine);
    optional("asr_model", c.ASRModel);
    optional("translation_provider", c.TranslationProvider);
    optional("translation_model", c.TranslationModel);
    return j;
}

nlohmann::ordered_json encode(const SceneTermGroup& g)
{
    // A braced list whose entries are all pairs beginning with a string becomes a JSON object; one
    // entry of another shape would make the whole an array. Empty terms are written as [].
    return nlohmann::ordered_json { { "lang", g.Lang }, { "terms", g.Terms } };
}

nlohmann::ordered_json encode(const ReplacementRuleSetting& r)
{
    return nlohmann::ordered_json { { "from", r.From }, { "to", r.To } };
}

nlohmann::ordered_json encode(const MeetingScene& s)
{
    // Made an array explicitly because a default JSON value is null: a scene without groups must
    // give [] here.
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const auto& g : s.TermGroups)
        groups.push_back(encode(g));
    // Unlike in CorrectionUpload, empty fields are written too, so the set of keys is the same for
    // every scene.
    return nlohmann::ordered_json { { "id", s.ID }, { "name", s.Name }, { "description", s.Description },
        { "template", s.Template }, { "term_groups", std::move(groups) }, { "created_at", s.CreatedAt },
        { "updated_at", s.UpdatedAt } };
}

} // namespace billing
