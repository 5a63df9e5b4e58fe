/*
 * Drives the fake billing service through the client and through plain HTTP requests to pin down
 * the answers other tests build on. The first test is one long sequence: a single expired answer,
 * then all tokens expired, then refused login bodies, and after a new login the scene rules. Its
 * steps depend on the state left by the earlier ones, so their order matters. The second publishes
 * a folder as a release and compares what is served with the sizes and digests the fake reported.
 */
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "internal/billing/APIError.h"
#include "internal/core/Files.h"
#include "internal/core/Sha256.h"
#include "tests/billing/ClientFixture.h"
#include "tests/billing/TempDir.h"

// The fake itself: what other tests rely on beyond the client's own calls.
namespace {

using Json = nlohmann::json;
using WebServiceFake = ClientFixture;

// Inflates in a single call into a fixed buffer, then cuts the text to the length really produced.
// Contents must therefore fit in 1 MiB, which the small files published here do.
std::string gunzip(const std::string& gz)
{
    z_stream z {};
    // 15 is zlib's largest window size; adding 16 makes it expect a gzip header and trailer in
    // place of its own format.
    inflateInit2(&z, 15 + 16);
    std::string out(1 << 20, '\0');
    // zlib declares its input pointer non-const by default but does not write through it, hence
    // the const_cast.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// WebServiceFake is an alias of ClientFixture here, so the suite carries the fake's name while the
// members come from the fixture.
TEST_F(WebServiceFake, TokensExpireAndRequestsWithOtherKeysAreRefused)
{
    logIn();
    ASSERT_TRUE(client->ListMeetingScenes());
    // With times = 1 the fault is used up by the next call, and the one after it succeeds with the
    // same token.
    fake.setFault(Port::Primary, "/api/v1/settings", { .expiredToken = true, .times = 1 });
    auto expired = client->GetUserSettings();
    ASSERT_FALSE(expired);
    EXPECT_TRUE((billing::APIError { 401, "token_expired", 0 }.Is(expired.error())));
    ASSERT_TRUE(client->GetUserSettings());
    // Unlike the fault above, this ends the session itself, so a new login is needed before the
    // scene calls below.
    fake.expireTokens();
    EXPECT_TRUE((billing::APIError { 401, "token_expired", 0 }.Is(client->ListMeetingScenes().error())));

    // A body with a key too many or too few is the client's fault.
    nlohmann::ordered_json extra { { "username", "alice" }, { "password", "pw-alice" }, { "device_fingerprint", "" }, { "x", 1 } };
    // The body is built by hand and sent through doJSON to get the surplus key "x" across; the
    // second body lacks device_fingerprint.
    auto o = client->doJSON("POST", "/api/v1/login", &extra, nullptr, false);
    EXPECT_TRUE((billing::APIError { 400, "invalid_request", 0 }.Is(o.Err)));
    nlohmann::ordered_json missing { { "username", "alice" }, { "password", "pw-alice" } };
    o = client->doJSON("POST", "/api/v1/login", &missing, nullptr, false);
    EXPECT_TRUE((billing::APIError { 400, "invalid_request", 0 }.Is(o.Err)));

    // Scene limit and unique names.
    logIn();
    fake.setMaxScenes(1);
    ASSERT_TRUE(client->CreateMeetingScene("A", "", "", {}));
    EXPECT_EQ(billing::asAPIError(client->CreateMeetingScene("B", "", "", {}).error())->Code, "scene_limit_reached");
    // The limit is raised first so that it cannot be the reason for the refusal: only the repeated
    // name "A" is left.
    fake.setMaxScenes(6);
    EXPECT_EQ(billing::asAPIError(client->CreateMeetingScene("A", "", "", {}).error())->Code, "scene_name_taken");
}

TEST_F(WebServiceFake, PublishesReleaseArtifactsFromAFolder)
{
    TempDir dir;
    ASSERT_TRUE(core::writeFileAtomic(dir / "app/bin/main", "program bytes"));
    ASSERT_TRUE(core::writeFileAtomic(dir / "app/configs/a.json", "{}"));
    auto release = fake.publishRelease(dir / "app", "2.1.0");
    EXPECT_EQ(release.manifest["version"], "2.1.0");
    ASSERT_EQ(release.manifest["files"].size(), 2u);
    EXPECT_EQ(release.manifest["files"][0]["path"], "bin/main");
    // "program bytes" has 13 characters: size counts the plain content, while gz_size below counts
    // the compressed blob.
    EXPECT_EQ(release.manifest["files"][0]["size"], 13);

    auto get = [&](const std::string& path) {
        net::Request r;
        r.url = fake.baseURL(Port::Backup) + path;
        return http.send(core::Context::background(), r).value();
    };
    auto manifest = get(release.manifestPath);
    EXPECT_EQ(manifest.status, 200);
    // Compared as parsed JSON, so spacing and key order in the served text do not matter.
    EXPECT_EQ(Json::parse(manifest.body), release.manifest);
    for (const auto& f : release.manifest["files"]) {
        // A blob is addressed by the digest of its plain content but served gzipped, so its length
        // is checked as received and its digest after gunzip.
        auto blob = get("/download/blob/" + f["sha256"].get<std::string>());
        ASSERT_EQ(blob.status, 200);
        EXPECT_EQ(blob.body.size(), f["gz_size"].get<std::size_t>());
        EXPECT_EQ(core::sha256Hex(gunzip(blob.body)), f["sha256"]);
    }
    auto zip = get(release.zipPath);
    ASSERT_EQ(zip.status, 200);
    EXPECT_EQ(static_cast<std::int64_t>(zip.body.size()), release.zipSize);
    // For the zip, size and digest both describe the bytes as served, with no unpacking in
    // between.
    EXPECT_EQ(core::sha256Hex(zip.body), release.zipSHA256);
    EXPECT_EQ(zip.body.substr(0, 2), "PK");
}

} // namespace
