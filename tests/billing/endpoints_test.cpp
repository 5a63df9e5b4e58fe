/*
 * Drives the billing client against the web-service fake and checks both directions: the requests
 * as the fake logged them and the answers as the client decoded them. Request checks read the
 * primary port's log by index, so the order of client calls within a test is part of what it
 * expects. Answer checks plant data or faults in the fake first, then compare the returned value
 * or error; the backup port's call count tells whether the client moved on. The last test needs no
 * server and checks the correction record's JSON alone.
 */
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

#include "internal/billing/APIError.h"
#include "tests/billing/ClientFixture.h"

namespace {

using Json = nlohmann::json;
using Endpoints = ClientFixture;

// Top-level keys of a JSON object, without their values. The set drops order and nesting:
// {"b":1,"a":{"c":2}} gives a and b, so checks on key order compare the raw body instead. Text
// that is not JSON makes parse throw, which fails the test.
std::set<std::string> keysOf(const std::string& body)
{
    std::set<std::string> keys;
    Json j = Json::parse(body);
    for (auto& [k, v] : j.items())
        keys.insert(k);
    return keys;
}

// Runs 21 calls in one fixed sequence, then compares the log with a table of the same length, row
// by row. A call added, dropped or moved needs the matching change in the table and in the
// numbered log checks at the end, where log[12] is the thirteenth call.
TEST_F(Endpoints, EveryEndpointSendsItsKeysHeadersAndPath)
{
    // Registration and login first: they carry no token.
    fake.setRegistrationCode("135790");
    auto seconds = client->RequestRegistrationCode("bob", "bob@example.com", "pw-bob", "fp");
    ASSERT_TRUE(seconds) << seconds.error().message();
    EXPECT_EQ(*seconds, 600);
    auto verified = client->VerifyRegistrationCode("bob@example.com", "135790");
    ASSERT_TRUE(verified) << verified.error().message();
    EXPECT_EQ(verified->Username, "bob");
    // Checking the code signs in, so a token is already held when Login runs next. The table still
    // expects Login to go out without it.
    EXPECT_EQ(client->Token(), verified->Token);
    auto login = client->Login("alice", "pw-alice", "");
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(login->UserID, alice);
    EXPECT_EQ(client->Token(), login->Token);
    // Built after Login because its token replaces the one from the registration; the table's rows
    // with auth set must all show this one.
    const std::string bearer = "Bearer " + login->Token;

    // The empty group list must still be sent, as []; log[3] checks that further down.
    auto scene = client->CreateMeetingScene("Keynote", "annual meeting", "medical", {});
    ASSERT_TRUE(scene) << scene.error().message();
    EXPECT_TRUE(client->UpdateMeetingScene(scene->ID, "Keynote 2", "", { { "中文", { "心房颤动" } } }));
    // ID and CreatedAt are set here but their keys are absent from the table's row, so the test
    // fails if the client sends them. Later calls use term->ID from the answer, not the 99 given
    // here.
    auto term = client->SaveTerminology({ .ID = 99, .SceneID = scene->ID, .SourceLanguage = "zh", .TargetLanguage = "en",
        .SourceTerm = "房颤", .TargetTerm = "AF", .CreatedAt = "x" });
    ASSERT_TRUE(term) << term.error().message();
    EXPECT_TRUE(client->UpdateTerminology(term->ID, "房颤", "atrial fibrillation"));
    auto asr = client->SaveASRTerm({ .SceneID = scene->ID, .Language = "zh", .Term = "房颤", .Misheard = "防颤", .Origin = "correction" });
    ASSERT_TRUE(asr) << asr.error().message();
    auto ctx = client->GetMeetingContext(scene->ID);
    ASSERT_TRUE(ctx) << ctx.error().message();
    ASSERT_TRUE(ctx->Scene);
    EXPECT_EQ(ctx->Scene->TermGroups.at(0).Terms, std::vector<std::string> { "心房颤动" });
    EXPECT_EQ(ctx->Terminology.at(0).TargetTerm, "atrial fibrillation");
    EXPECT_EQ(ctx->ASRTerms.at(0).Misheard, "防颤");
    // ID 0 asks for the general context: the request carries scene=general, and the answer is a
    // success without a Scene.
    auto general = client->GetMeetingContext(0);
    ASSERT_TRUE(general);
    EXPECT_FALSE(general->Scene);
    // Deleted only now, because the context read above needs both records. Their IDs are still
    // used below to build the expected paths.
    EXPECT_TRUE(client->DeleteTerminology(term->ID));
    EXPECT_TRUE(client->DeleteMeetingScene(scene->ID));
    billing::CorrectionUpload c { .ClientEventID = "e1", .SceneName = "General", .CorrectionType = "asr", .SourceLanguage = "zh",
        .OriginalFragment = "防颤", .CorrectedFragment = "房颤", .ASREngine = "qwen" };
    // The same event goes up twice in one batch. Both copies are sent, and the service counts one
    // as accepted and one as a duplicate.
    auto accepted = client->UploadCorrections({ c, c });
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ(*accepted, 1);
    EXPECT_TRUE(client->PutUserSetting("replacement_rules", R"([{"from":"a","to":"b"}])"));
    EXPECT_TRUE(client->GetUserSettings());
    EXPECT_TRUE(client->GetAPIConfig());
    EXPECT_TRUE(client->GetMeetingPlan());
    // With an empty version this call still sends current= with nothing after it, while
    // GetLatestVersion drops the query and carries no token.
    EXPECT_TRUE(client->GetClientVersion("").second.ok());
    EXPECT_TRUE(client->GetLatestVersion("").second.ok());
    EXPECT_TRUE(client->ChangePassword("pw-alice", "pw-new"));
    EXPECT_TRUE(client->Logout());

    struct Want {
        std::string method, path, query;
        bool auth;
        std::set<std::string> keys; // empty: no body
    };
    const std::string id = std::to_string(scene->ID), tid = std::to_string(term->ID);
    const std::vector<Want> want {
        { "POST", "/api/v1/register/request-code", "", false, { "username", "email", "password", "device_fingerprint" } },
        { "POST", "/api/v1/register/verify-code", "", false, { "email", "code" } },
        { "POST", "/api/v1/login", "", false, { "username", "password", "device_fingerprint" } },
        { "POST", "/api/v1/meeting-scenes", "", true, { "name", "description", "template", "term_groups" } },
        { "PUT", "/api/v1/meeting-scenes/" + id, "", true, { "name", "description", "term_groups" } },
        { "POST", "/api/v1/terminology", "", true, { "scene_id", "source_language", "target_language", "source_term", "target_term" } },
        { "PUT", "/api/v1/terminology/" + tid, "", true, { "source_term", "target_term" } },
        { "POST", "/api/v1/asr-terms", "", true, { "scene_id", "language", "term", "misheard", "origin" } },
        { "GET", "/api/v1/meeting-context", "scene=" + id, true, {} },
        { "GET", "/api/v1/meeting-context", "scene=general", true, {} },
        { "DELETE", "/api/v1/terminology/" + tid, "", true, {} },
        { "DELETE", "/api/v1/meeting-scenes/" + id, "", true, {} },
        { "POST", "/api/v1/corrections", "", true, { "corrections" } },
        { "PUT", "/api/v1/settings/replacement_rules", "", true, { "value" } },
        { "GET", "/api/v1/settings", "", true, {} },
        { "GET", "/api/v1/api-config", "", true, {} },
        { "GET", "/api/v1/meeting-plan", "", true, {} },
        { "GET", "/api/v1/client-version", "current=", true, {} },
        { "GET", "/api/v1/latest-version", "", false, {} },
        { "POST", "/api/v1/change-password", "", true, { "old_password", "new_password" } },
        { "POST", "/api/v1/logout", "", true, {} },
    };
    auto log = fake.calls(Port::Primary);
    // Stops on a length mismatch, since the loop indexes the log by the table's positions.
    ASSERT_EQ(log.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& w = want[i];
        const auto& got = log[i];
        SCOPED_TRACE(w.method + " " + w.path);
        EXPECT_EQ(got.method, w.method);
        EXPECT_EQ(got.path, w.path);
        EXPECT_EQ(got.query, w.query);
        // Expected on every request, including the GET and DELETE calls that have no body.
        EXPECT_EQ(got.contentType, "application/json");
        if (w.auth)
            EXPECT_EQ(got.authorization, bearer);
        else
            EXPECT_EQ(got.authorization, "");
        if (w.keys.empty())
            EXPECT_EQ(got.body, "");
        else
            EXPECT_EQ(keysOf(got.body), w.keys);
    }
    // Details the key sets do not show.
    EXPECT_EQ(Json::parse(log[2].body)["device_fingerprint"], "");
    EXPECT_EQ(Json::parse(log[3].body)["term_groups"], Json::array());
    // An ID sent as a string would pass the key check, so its type is checked here.
    EXPECT_TRUE(Json::parse(log[5].body)["scene_id"].is_number_integer());
    EXPECT_EQ(Json::parse(log[13].body)["value"], Json::parse(R"([{"from":"a","to":"b"}])"));
    // Compared as raw text because the key order counts, and parsing into Json would sort the
    // keys. Fields left empty in c, such as target_language, must not appear.
    EXPECT_EQ(log[12].body,
        R"({"corrections":[{"client_event_id":"e1","scene_name":"General","correction_type":"asr","source_language":"zh",)"
        R"("original_fragment":"防颤","corrected_fragment":"房颤","asr_engine":"qwen"},)"
        R"({"client_event_id":"e1","scene_name":"General","correction_type":"asr","source_language":"zh",)"
        R"("original_fragment":"防颤","corrected_fragment":"房颤","asr_engine":"qwen"}]})");
    EXPECT_EQ(fake.duplicateCorrections(), 1);
    EXPECT_EQ(fake.password(alice), "pw-new");
}

// The version goes out form-escaped: in "1.2 beta/3&x" the space becomes +, the slash %2F and the
// ampersand %26. Unescaped, the & would start a second parameter and cut the version short. Dots
// stay as they are.
TEST_F(Endpoints, VersionQueriesAreFormEscaped)
{
    logIn();
    EXPECT_TRUE(client->GetLatestVersion("1.2 beta/3&x").second.ok());
    EXPECT_TRUE(client->GetClientVersion("2.0.1").second.ok());
    auto log = fake.calls(Port::Primary);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].query, "current=1.2+beta%2F3%26x");
    EXPECT_EQ(log[1].query, "current=2.0.1");
}

TEST_F(Endpoints, AnswersDecodeLeniently)
{
    logIn();
    struct Case {
        Json answer;
        // Three states: a missing key and a null both give nullopt, which stays distinct from an
        // explicit false.
        std::optional<bool> mustUpdate;
    } cases[] = {
        { Json { { "version", "2.1.0" }, { "unknown", 1 } }, std::nullopt },
        { Json { { "version", "2.1.0" }, { "must_update", nullptr } }, std::nullopt },
        { Json { { "version", "2.1.0" }, { "must_update", false } }, false },
        { Json { { "version", "2.1.0" }, { "must_update", true }, { "file_size", 5000000000 }, { "recent_versions", { "2.0", "1.9" } } }, true },
    };
    for (const auto& c : cases) {
        fake.setLatestVersion(c.answer);
        auto [info, err] = client->GetLatestVersion("2.0");
        ASSERT_TRUE(err.ok()) << err.message();
        EXPECT_EQ(info.Version, "2.1.0");
        EXPECT_EQ(info.MustUpdate, c.mustUpdate) << c.answer.dump();
    }
    fake.setLatestVersion(Json { { "version", "3.0" }, { "must_update", true }, { "file_size", 5000000000 } });
    // 5000000000 is above 4294967295, so a size held in 32 bits would not come back whole.
    EXPECT_EQ(client->GetLatestVersion("").first.FileSize, 5000000000);

    // Settings keep each value's JSON; a null map is an empty one.
    fake.setSetting(alice, "replacement_rules", Json::parse(R"([{"from":"甲","to":"乙"}])"));
    fake.setSetting(alice, "hot_words", "a b");
    auto settings = client->GetUserSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->at("replacement_rules"), R"([{"from":"甲","to":"乙"}])");
    // The value comes back as JSON text, so the string a b keeps its quotes.
    EXPECT_EQ(settings->at("hot_words"), R"("a b")");

    // A value of the wrong type is an undecodable answer: it fails over.
    fake.setLatestVersion(Json { { "version", 3 } });
    // Both ports answer from the same planted version, so the backup's answer is as undecodable as
    // the primary's and the call ends in an error after one try there.
    auto [bad, err] = client->GetLatestVersion("");
    EXPECT_FALSE(err.ok());
    EXPECT_EQ(callsOn(Port::Backup), 1u);

    fake.setPlan(alice, Json { { "id", 7 }, { "name", "Summit" }, { "target_langs", { "en", "ja" } }, { "script_strict", true } },
        std::chrono::seconds(120));
    auto plan = client->GetMeetingPlan();
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_TRUE(plan->Plan);
    EXPECT_EQ(plan->Plan->TargetLangs, (std::vector<std::string> { "en", "ja" }));
    EXPECT_TRUE(plan->Plan->ScriptStrict);
    EXPECT_FALSE(plan->NextCheckAt.empty());
    // A null plan is a successful answer with no Plan, not an error.
    fake.setPlan(alice, nullptr, std::chrono::seconds(60));
    EXPECT_FALSE(client->GetMeetingPlan()->Plan);
}

// A login answered 200 without a token, or with a body that does not read,
// is a failed login that says the service answered; no token is kept.
TEST_F(Endpoints, ALoginAnswerWithoutATokenOrThatDoesNotReadFails)
{
    // noToken separates answers that decode but give no usable token (a blank one and a bare null
    // count) from bodies that do not decode. Only the first kind must be errNoLoginToken; both
    // kinds must count as unreadable.
    const struct {
        const char* what;
        fakes::WebFault fault;
        bool noToken;
    } cases[] = {
        { "empty token", { .body = R"({"token":"","user_id":0,"username":""})" }, true },
        { "blank token", { .body = R"({"token":"  ","user_id":7,"username":"alice"})" }, true },
        { "null", { .body = "null" }, true },
        { "cut short", { .malformedBody = true }, false },
        { "mistyped", { .body = R"({"token":7,"user_id":"alice"})" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case without a token, so any token found afterwards came from the faulty
        // answer.
        client->SetToken("");
        // The fault sits on both ports because a login moves on to the backup after such an
        // answer, and a sound backup would let it succeed. The empty path makes it apply to the
        // code check too.
        fake.setFault(Port::Primary, "", c.fault);
        fake.setFault(Port::Backup, "", c.fault);
        auto login = client->Login("alice", "pw-alice", "");
        ASSERT_FALSE(login);
        EXPECT_TRUE(billing::isUnreadableAnswer(login.error())) << login.error().message();
        EXPECT_FALSE(billing::asAPIError(login.error())) << login.error().message();
        EXPECT_EQ(login.error().is(billing::errNoLoginToken), c.noToken) << login.error().message();
        EXPECT_EQ(client->Token(), "");
        // A registration's code check signs in too, and fails the same way.
        auto verified = client->VerifyRegistrationCode("bob@example.com", "135790");
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().is(billing::errNoLoginToken), c.noToken) << verified.error().message();
        EXPECT_EQ(client->Token(), "");
    }
    fake.clearFaults();
    EXPECT_TRUE(client->Login("alice", "pw-alice", ""));
    EXPECT_FALSE(client->Token().empty());
}

TEST_F(Endpoints, MissingFeaturesBecomeTheirFixedErrors)
{
    logIn();
    using Call = std::function<core::Error()>;
    // Brings the differing result types down to one error, a default one for success, so that the
    // rows fit one Call type.
    auto err = [](auto&& r) { return r ? core::Error() : r.error(); };
    struct Row {
        const char* name;
        Call call;
        const core::Error* sentinel; // nullptr: the APIError passes through
    } rows[] = {
        { "GetUserSettings", [&] { return err(client->GetUserSettings()); }, &billing::errSettingsSyncUnsupported },
        { "PutUserSetting", [&] { return err(client->PutUserSetting("k", "1")); }, &billing::errSettingsSyncUnsupported },
        { "ListMeetingScenes", [&] { return err(client->ListMeetingScenes()); }, &billing::errMeetingAIUnsupported },
        { "CreateMeetingScene", [&] { return err(client->CreateMeetingScene("n", "", "", {})); }, &billing::errMeetingAIUnsupported },
        { "UpdateMeetingScene", [&] { return err(client->UpdateMeetingScene(1, "n", "", {})); }, &billing::errMeetingAIUnsupported },
        { "DeleteMeetingScene", [&] { return err(client->DeleteMeetingScene(1)); }, &billing::errMeetingAIUnsupported },
        { "GetMeetingContext", [&] { return err(client->GetMeetingContext(0)); }, &billing::errMeetingAIUnsupported },
        { "SaveTerminology", [&] { return err(client->SaveTerminology({})); }, &billing::errMeetingAIUnsupported },
        { "UpdateTerminology", [&] { return err(client->UpdateTerminology(1, "a", "b")); }, &billing::errMeetingAIUnsupported },
        { "DeleteTerminology", [&] { return err(client->DeleteTerminology(1)); }, &billing::errMeetingAIUnsupported },
        { "SaveASRTerm", [&] { return err(client->SaveASRTerm({})); }, &billing::errMeetingAIUnsupported },
        { "UploadCorrections", [&] { return err(client->UploadCorrections({})); }, &billing::errMeetingAIUnsupported },
        { "GetMeetingPlan", [&] { return err(client->GetMeetingPlan()); }, nullptr },
        { "GetAPIConfig", [&] { return err(client->GetAPIConfig()); }, nullptr },
        { "GetClientVersion", [&] { return client->GetClientVersion("1").second; }, nullptr },
        { "GetLatestVersion", [&] { return client->GetLatestVersion("1").second; }, nullptr },
        { "Login", [&] { return err(client->Login("a", "b", "")); }, nullptr },
        { "Logout", [&] { return err(client->Logout()); }, nullptr },
        { "ChangePassword", [&] { return err(client->ChangePassword("a", "b")); }, nullptr },
    };
    // Each row runs twice per status. A bare 404 or 405 gives the row's sentinel, if it has one,
    // because the service is taken to lack the feature; the same status with a code is an answer
    // about the request and stays an APIError.
    for (int status : { 404, 405 }) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(status));
            fake.setFault(Port::Primary, "", { .status = status, .emptyBody = true });
            core::Error e = row.call();
            if (row.sentinel) {
                EXPECT_TRUE(e == *row.sentinel) << e.message();
            } else {
                const billing::APIError* api = billing::asAPIError(e);
                ASSERT_TRUE(api) << e.message();
                EXPECT_EQ(api->StatusCode, status);
                EXPECT_EQ(api->Code, "");
            }
            // With a code the answer always passes through.
            fake.setFault(Port::Primary, "", { .status = status, .code = "not_found" });
            e = row.call();
            const billing::APIError* api = billing::asAPIError(e);
            ASSERT_TRUE(api) << e.message();
            EXPECT_EQ(api->Code, "not_found");
        }
    }
    // An error status is an answer, so none of these calls may try the backup, whichever status or
    // body it had.
    EXPECT_EQ(callsOn(Port::Backup), 0u);
}

// Empty fields are not treated alike: scene_name and source_language are written even when empty,
// while original_fragment, corrected_fragment and asr_engine are left out. The exact text pins the
// key order as well.
TEST(Records, CorrectionUploadKeepsItsKeyOrderAndLeavesOutEmptyKeys)
{
    billing::CorrectionUpload c { .ClientEventID = "id", .SceneName = "", .CorrectionType = "terminology", .SourceLanguage = "",
        .TargetLanguage = "en", .TermSource = "房颤", .TermTarget = "AF", .TranslationModel = "m" };
    EXPECT_EQ(billing::encode(c).dump(),
        R"({"client_event_id":"id","scene_name":"","correction_type":"terminology","source_language":"",)"
        R"("target_language":"en","term_source":"房颤","term_target":"AF","translation_model":"m"})");
    billing::CorrectionUpload back;
    // Decoding must accept the record with the left-out keys missing.
    ASSERT_TRUE(billing::decode(Json::parse(billing::encode(c).dump()), back));
    EXPECT_EQ(back.TermSource, "房颤");
    EXPECT_EQ(back.TranslationModel, "m");
}

} // namespace
