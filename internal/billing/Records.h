#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/core/Result.h"

// The web service's wire records. Answers decode leniently: unknown keys are
// ignored, missing keys and nulls keep the zero value, keys match ignoring
// ASCII case (the last one wins); a value of the wrong type is an error.
namespace billing {

struct LoginResult {
    std::string Token;
    std::int64_t UserID = 0;
    std::string Username;
    std::string ExpiresAt;
};

struct LatestVersionInfo {
    std::string Version;
    std::string Notes;
    std::string DownloadURL;
    std::int64_t FileSize = 0;
    std::string SHA256;
    std::vector<std::string> RecentVersions;
    std::string ManifestURL;
    // Absent or null: nullopt, which is not the same as false.
    std::optional<bool> MustUpdate;
    bool Custom = false;
    std::string CustomExpiresAt;
};

struct APIProviderConfig {
    std::string Kind;
    std::string Provider;
    std::string Label;
    std::string Region;
    std::string Endpoint;
    std::string APIKey;
    std::string Model;
    int TimeoutMS = 0;
    std::string Extra;
    int SortOrder = 0;
};

struct ReplacementRuleSetting {
    std::string From;
    std::string To;
};

struct SceneTermGroup {
    std::string Lang;
    std::vector<std::string> Terms;
};

struct MeetingScene {
    std::int64_t ID = 0;
    std::string Name;
    std::string Description;
    std::string Template;
    std::vector<SceneTermGroup> TermGroups;
    std::string CreatedAt;
    std::string UpdatedAt;
};

struct Terminology {
    std::int64_t ID = 0;
    std::int64_t SceneID = 0;
    std::string SourceLanguage;
    std::string TargetLanguage;
    std::string SourceTerm;
    std::string TargetTerm;
    std::string CreatedAt;
    std::string UpdatedAt;
};

struct ASRTerm {
    std::int64_t ID = 0;
    std::int64_t SceneID = 0;
    std::string Language;
    std::string Term;
    std::string Misheard;
    std::string Origin;
    std::string CreatedAt;
    std::string UpdatedAt;
};

struct MeetingContext {
    std::optional<MeetingScene> Scene; // nullopt: the general context
    std::vector<billing::Terminology> Terminology;
    std::vector<ASRTerm> ASRTerms;
};

struct CorrectionUpload {
    std::string ClientEventID;
    std::string SceneName;
    std::string CorrectionType;
    std::string SourceLanguage;
    std::string TargetLanguage;
    std::string OriginalFragment;
    std::string CorrectedFragment;
    std::string TermSource;
    std::string TermTarget;
    std::string ASREngine;
    std::string ASRModel;
    std::string TranslationProvider;
    std::string TranslationModel;
};

struct MeetingPlan {
    std::int64_t ID = 0;
    std::string Name;
    std::string StartsAt;
    std::string EndsAt;
    std::string SourceLang;
    std::vector<std::string> TargetLangs;
    bool ScriptStrict = false;
    std::string ScriptName;
    std::int64_t ScriptSize = 0;
    std::string ScriptSHA256;
    std::string ScriptURL;
    std::string UpdatedAt;
};

// Setting key -> the value's JSON text (compact), as the service sent it.
using RawSettings = std::map<std::string, std::string>;

// Decoders for the records (and their lists) inside an answer object.
core::Result<> decode(const nlohmann::json& j, LoginResult& out);
core::Result<> decode(const nlohmann::json& j, LatestVersionInfo& out);
core::Result<> decode(const nlohmann::json& j, APIProviderConfig& out);
core::Result<> decode(const nlohmann::json& j, ReplacementRuleSetting& out);
core::Result<> decode(const nlohmann::json& j, SceneTermGroup& out);
core::Result<> decode(const nlohmann::json& j, MeetingScene& out);
core::Result<> decode(const nlohmann::json& j, Terminology& out);
core::Result<> decode(const nlohmann::json& j, ASRTerm& out);
core::Result<> decode(const nlohmann::json& j, MeetingContext& out);
core::Result<> decode(const nlohmann::json& j, CorrectionUpload& out);
core::Result<> decode(const nlohmann::json& j, MeetingPlan& out);

// A list or an optional record under `key` of an answer object (null
// empties it).
core::Result<> decodeList(const nlohmann::json& obj, std::string_view key, std::vector<MeetingScene>& out);
core::Result<> decodeList(const nlohmann::json& obj, std::string_view key, std::vector<APIProviderConfig>& out);
core::Result<> decodeOptional(const nlohmann::json& obj, std::string_view key, std::optional<MeetingPlan>& out);

// The record as the service expects it: CorrectionUpload with its four fixed
// keys first and the other keys left out when empty; term groups always an
// array.
nlohmann::ordered_json encode(const CorrectionUpload& c);
nlohmann::ordered_json encode(const SceneTermGroup& g);
nlohmann::ordered_json encode(const ReplacementRuleSetting& r);
// A scene with the service's keys, as decode reads it back.
nlohmann::ordered_json encode(const MeetingScene& s);

} // namespace billing
