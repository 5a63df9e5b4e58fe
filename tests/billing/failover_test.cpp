#include <algorithm>
#include <functional>
#include <thread>

#include "internal/billing/APIError.h"
#include "tests/billing/ClientFixture.h"

namespace {

using namespace std::chrono_literals;
using Failover = ClientFixture;

TEST_F(Failover, RefusedPrimaryFailsOverAndTheBackupStaysActive)
{
    logIn();
    fake.refuse(Port::Primary, true);
    auto got = client->GetUserSettings();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(client->activeIdx(), 1);
    EXPECT_EQ(client->activeBaseURL(), fake.baseURL(Port::Backup));
    EXPECT_EQ(client->DownloadPageURL(), fake.baseURL(Port::Backup) + "/download");

    // The primary is back, yet the next call starts with the backup.
    fake.refuse(Port::Primary, false);
    ASSERT_TRUE(client->ListMeetingScenes());
    EXPECT_EQ(callsOn(Port::Primary), 0u);
    EXPECT_EQ(callsOn(Port::Backup), 2u);

    // Only a failure of the backup sends a call to the primary again.
    fake.refuse(Port::Backup, true);
    ASSERT_TRUE(client->ListMeetingScenes());
    EXPECT_EQ(client->activeIdx(), 0);
    EXPECT_EQ(callsOn(Port::Primary), 1u);
}

TEST_F(Failover, SlowPrimaryGetFailsOverWhenTheLimitPasses)
{
    logIn();
    fake.setFault(Port::Primary, "/api/v1/meeting-scenes", { .slow = 60s });
    core::Result<billing::Client::SceneList> got;
    std::thread call([&] { got = client->ListMeetingScenes(); });
    ASSERT_TRUE(fake.waitForCalls(Port::Primary, 1));
    clock.advance(kLimit);
    call.join();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->MaxScenes, 6);
    EXPECT_EQ(client->activeIdx(), 1);
    EXPECT_EQ(callsOn(Port::Backup), 1u);
}

TEST_F(Failover, EveryBaseFailingLeavesTheIndexAndGivesTheLastError)
{
    logIn();
    fake.refuse(Port::Primary, true);
    fake.refuse(Port::Backup, true);
    auto o = client->doJSON("GET", "/api/v1/settings", nullptr, nullptr, true);
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(o.Status, 0);
    EXPECT_NE(o.Err.message().find("connection refused"), std::string::npos) << o.Err.message();
    EXPECT_NE(o.Err.message().find(fake.baseURL(Port::Backup)), std::string::npos) << o.Err.message();
    EXPECT_EQ(client->activeIdx(), 0);
}

TEST_F(Failover, AServiceAnswerIsFinal)
{
    logIn();
    fake.setFault(Port::Primary, "", { .status = 500, .code = "internal", .retryAfterSeconds = 30 });
    auto o = client->doJSON("GET", "/api/v1/settings", nullptr, nullptr, true);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.Status, 500);
    const billing::APIError* api = billing::asAPIError(o.Err);
    ASSERT_TRUE(api);
    EXPECT_EQ(api->StatusCode, 500);
    EXPECT_EQ(api->Code, "internal");
    EXPECT_EQ(api->RetryAfterSeconds, 30);
    EXPECT_EQ(o.Err.message(), "billing server error (500): internal");
    EXPECT_EQ(callsOn(Port::Backup), 0u);
    EXPECT_EQ(client->activeIdx(), 0);

    // An answer from the backup is just as final, and moves the index there.
    fake.clearFaults();
    fake.refuse(Port::Primary, true);
    fake.setFault(Port::Backup, "", { .status = 409, .code = "scene_limit_reached" });
    auto created = client->CreateMeetingScene("x", "", "", {});
    ASSERT_FALSE(created);
    EXPECT_TRUE((billing::APIError { 400, "scene_limit_reached", 0 }.Is(created.error())));
    EXPECT_FALSE((billing::APIError { 409, "scene_name_taken", 0 }.Is(created.error())));
    EXPECT_EQ(client->activeIdx(), 1);
}

TEST_F(Failover, EmptyTwoHundredFailsOverOnlyWhereAnAnswerIsExpected)
{
    logIn();
    fake.setFault(Port::Primary, "", { .emptyBody = true });
    // With an answer record the empty body is the primary's failure.
    auto settings = client->GetUserSettings();
    ASSERT_TRUE(settings) << settings.error().message();
    EXPECT_EQ(client->activeIdx(), 1);
    EXPECT_EQ(callsOn(Port::Primary), 1u);

    // Without one it is a success where it was answered.
    fake.setFault(Port::Backup, "", { .emptyBody = true });
    EXPECT_TRUE(client->Logout());
    EXPECT_EQ(callsOn(Port::Backup), 2u);
    EXPECT_EQ(callsOn(Port::Primary), 1u);

    // A malformed answer counts the same as an empty one.
    fake.clearFaults();
    fake.setFault(Port::Backup, "", { .malformedBody = true });
    auto version = client->GetLatestVersion("1.0");
    EXPECT_TRUE(version.second.ok()) << version.second.message();
    EXPECT_EQ(client->activeIdx(), 0);
}

TEST_F(Failover, APostIsReplayedOnlyWhenItNeverLeft)
{
    logIn();
    // Dropped mid-answer: the primary made the scene, so the backup must not.
    fake.setFault(Port::Primary, "/api/v1/meeting-scenes", { .drop = true, .times = 1 });
    auto dropped = client->CreateMeetingScene("Keynote", "", "medical", {});
    ASSERT_FALSE(dropped);
    EXPECT_EQ(billing::asAPIError(dropped.error()), nullptr);
    EXPECT_EQ(callsOn(Port::Backup), 0u);
    EXPECT_EQ(client->activeIdx(), 0);
    EXPECT_EQ(fake.scenes(alice).size(), 1u);

    // Refused at connect: nothing reached the primary, so the backup takes it.
    fake.refuse(Port::Primary, true);
    auto created = client->CreateMeetingScene("Panel", "", "", {});
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->Name, "Panel");
    EXPECT_EQ(client->activeIdx(), 1);
    EXPECT_EQ(fake.scenes(alice).size(), 2u);
}

// The login, the registration code request and the logout are safe to
// repeat: a primary that took the request and then answers a 2xx that does
// not decode, has the wrong types or is too large, or stalls past the limit,
// sends them on to the backup as it would a read.
TEST_F(Failover, CallsSafeToRepeatMoveOnWhenThePrimaryMisbehavesAfterTheRequestLeft)
{
    struct Call {
        const char* name;
        std::string path;
        std::function<core::Error(billing::Client&)> run;
        // Whether the answer is read (the logout's is not).
        bool readsAnswer;
    };
    const Call calls[] = {
        { "login", "/api/v1/login",
            [](billing::Client& c) {
                auto r = c.Login("alice", "pw-alice", "fp");
                return r ? core::Error {} : r.error();
            },
            true },
        { "registration code", "/api/v1/register/request-code",
            [](billing::Client& c) {
                auto r = c.RequestRegistrationCode("carol", "carol@example.com", "pw-carol", "fp");
                return r ? core::Error {} : r.error();
            },
            true },
        { "logout", "/api/v1/logout",
            [](billing::Client& c) {
                auto r = c.Logout();
                return r ? core::Error {} : r.error();
            },
            false },
    };
    struct Fault {
        const char* name;
        fakes::WebFault fault;
        bool stalls = false;
    };
    const Fault faults[] = {
        { "undecodable", { .malformedBody = true } },
        { "wrong types", { .body = R"({"token": 42, "user_id": "seven", "expires_in_seconds": "soon"})" } },
        { "too large", { .body = "{\"token\": \"" + std::string(9u << 20, 'x') + "\"}" } },
        { "stalls", { .slow = 60s }, true },
    };
    for (const Call& call : calls) {
        for (const Fault& f : faults) {
            if (!call.readsAnswer && !f.stalls)
                continue; // a body not read is a success where it was answered
            SCOPED_TRACE(std::string(call.name) + ", primary " + f.name);
            fake.clearFaults();
            auto c = makeClient(fake.baseURLs());
            c->SetToken(fake.issueToken(alice));
            auto on = [&](Port p) {
                auto all = fake.calls(p);
                return std::count_if(all.begin(), all.end(), [&](const auto& x) { return x.path == call.path; });
            };
            const auto primaryBefore = on(Port::Primary), backupBefore = on(Port::Backup);
            const auto primaryAll = fake.calls(Port::Primary).size();
            fakes::WebFault fault = f.fault;
            fault.times = 1;
            fake.setFault(Port::Primary, call.path, fault);
            core::Error err;
            std::thread t([&] { err = call.run(*c); });
            if (f.stalls) {
                EXPECT_TRUE(fake.waitForCalls(Port::Primary, primaryAll + 1));
                clock.advance(kLimit);
            }
            t.join();
            EXPECT_TRUE(err.ok()) << err.message();
            EXPECT_EQ(on(Port::Primary), primaryBefore + 1);
            EXPECT_EQ(on(Port::Backup), backupBefore + 1);
            EXPECT_EQ(c->activeIdx(), 1);
        }
    }
    // A creation that stalls keeps today's rule: it may have been made, so
    // it is not made again on the backup (APutTimedOutMovesOnButAPostDoesNot).
}

TEST_F(Failover, APutTimedOutMovesOnButAPostDoesNot)
{
    logIn();
    fake.setFault(Port::Primary, "/api/v1/settings/font", { .slow = 60s });
    core::Result<> put;
    std::thread t1([&] { put = client->PutUserSetting("font", "\"Noto\""); });
    ASSERT_TRUE(fake.waitForCalls(Port::Primary, 1));
    clock.advance(kLimit);
    t1.join();
    ASSERT_TRUE(put) << put.error().message();
    EXPECT_EQ(fake.settings(alice)["font"], "Noto");
    EXPECT_EQ(client->activeIdx(), 1);

    fake.setFault(Port::Backup, "/api/v1/terminology", { .slow = 60s });
    core::Result<billing::Terminology> saved;
    std::thread t2([&] { saved = client->SaveTerminology({ .SourceTerm = "a", .TargetTerm = "b" }); });
    ASSERT_TRUE(fake.waitForCalls(Port::Backup, 2));
    clock.advance(kLimit);
    t2.join();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is(core::ErrDeadlineExceeded)) << saved.error().message();
    EXPECT_EQ(callsOn(Port::Primary), 1u);
    EXPECT_EQ(client->activeIdx(), 1);
}

TEST_F(Failover, NoBaseURLFailsEveryCallWithAFreshError)
{
    auto none = makeClient({ " ", "" });
    EXPECT_TRUE(none->baseURLs().empty());
    EXPECT_EQ(none->activeBaseURL(), "");
    auto a = none->doJSON("GET", "/api/v1/settings", nullptr, nullptr, true);
    auto b = none->doJSON("GET", "/api/v1/settings", nullptr, nullptr, true);
    EXPECT_EQ(a.Status, 0);
    EXPECT_EQ(a.Err.message(), "billing: no server URL configured");
    EXPECT_FALSE(a.Err == b.Err);
    EXPECT_FALSE(none->Login("a", "b", ""));
}

TEST_F(Failover, SecretsNeverTravelOverPlainHttpToAnotherHost)
{
    auto plain = makeClient({ "http://service.example.invalid" });
    auto login = plain->Login("alice", "pw-alice", "");
    ASSERT_FALSE(login);
    EXPECT_NE(login.error().message().find("http"), std::string::npos) << login.error().message();
    auto put = plain->PutUserSetting("k", "1");
    EXPECT_FALSE(put);
}

} // namespace
