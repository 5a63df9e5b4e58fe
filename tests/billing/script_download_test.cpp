/*
 * Checks how the billing client turns a download address into a full URL and how it puts a
 * downloaded script on disk. The download tests share a fixture that logs in and registers one
 * script with a fake service, then pass an address, a destination and an expected digest to
 * DownloadMeetingPlanScript. They judge the outcome by the file at the destination, by a leftover
 * .part file beside it and by the requests the fake recorded. The login in SetUp comes before the
 * downloads because the expected Authorization header is built from the client's token.
 */
#include <sys/stat.h>

#include "internal/billing/APIError.h"
#include "internal/core/Files.h"
#include "internal/core/Sha256.h"
#include "internal/core/Strings.h"
#include "tests/billing/ClientFixture.h"
#include "tests/billing/TempDir.h"

namespace {



// Works on its own copy of the text. The cast to unsigned char matters because std::toupper is
// undefined for negative values other than EOF, which a plain char may hold.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(ResolveDownloadURL, AbsoluteKeptRelativeJoined)
{
    net::HttpClient http;
    struct Case {
        std::vector<std::string> bases;
        std::string in, want;
    } cases[] = {
        { { "https://a.example" }, "https://cdn.example/x.zip", "https://cdn.example/x.zip" },
        { { "https://a.example" }, "http://cdn.example/x.zip", "http://cdn.example/x.zip" },
        { { "https://a.example" }, "/download/x.zip", "https://a.example/download/x.zip" },
        { { "https://a.example" }, "download/x.zip", "https://a.example/download/x.zip" },
        { { "https://a.example//" }, "x", "https://a.example/x" },
        { { "https://a.example" }, "HTTPS://cdn.example/x", "https://a.example/HTTPS://cdn.example/x" },
        { {}, "x.zip", "/x.zip" },
        { {}, "/x.zip", "/x.zip" },
    };
    for (const auto& c : cases) {
        billing::Client client(c.bases, { &http });
        EXPECT_EQ(client.ResolveDownloadURL(c.in), c.want) << c.in;
    }
}

// dir must stay declared before dest, whose initialiser uses it, as members are initialised in
// declaration order.
struct ScriptFixture : ClientFixture {
    TempDir dir;
    std::filesystem::path dest = dir / "plans/7_abcdef12/讲稿.docx";
    // 16 + 70000 = 70016 bytes, more than one 64 KiB block, so a download that stopped after the
    // first block would fail the comparison.
    std::string script = "PK\x03\x04 the script " + std::string(70000, 'x');

    void SetUp() override
    {
        logIn();
        fake.setFile("/files/script.docx", script);
    }
    void keepEarlierFile() { ASSERT_TRUE(core::writeFileAtomic(dest, "earlier")); }
    std::string destText() { return core::readFile(dest).value_or("<none>"); }
    // concat appends to the file name without a separator, giving "讲稿.docx.part"; it changes the
    // path in place, hence the copy of dest.
    bool partLeft() { return std::filesystem::exists(std::filesystem::path(dest).concat(".part")); }
};

TEST_F(ScriptFixture, DownloadsHashedScriptWithAnyCaseDigest)
{
    keepEarlierFile();
    // The address has no leading slash and the digest is in capitals, so this one call covers both
    // the joining and the case-blind comparison.
    auto got = client->DownloadMeetingPlanScript("files/script.docx", dest, upper(core::sha256Hex(script)));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(destText(), script);
    EXPECT_FALSE(partLeft());
    struct stat st {};
    ASSERT_EQ(::stat(dest.parent_path().c_str(), &st), 0);
    auto log = fake.calls(Port::Primary);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].authorization, "Bearer " + client->Token());

    // Without an expected digest any body is taken.
    ASSERT_TRUE(client->DownloadMeetingPlanScript("/files/script.docx", dir / "other.docx", ""));
}

TEST_F(ScriptFixture, FailuresKeepTheEarlierFileAndLeaveNoPart)
{
    // One byte past the limit is the smallest body that must be refused.
    fake.setGeneratedFile("/files/big.docx", billing::Client::kMaxScriptBytes + 1);
    struct Case {
        const char* name;
        std::string url, sha;
        std::function<void(const core::Error&)> check;
    } cases[] = {
        { "digest differs", "/files/script.docx", core::sha256Hex("something else"),
            [](const core::Error& e) { EXPECT_EQ(e.message(), "讲稿下载不完整（校验不一致）"); } },
        { "not found", "/files/missing.docx", "",
            [](const core::Error& e) {
                // asAPIError gives null for another kind of error, so the pointer is checked
                // before its fields are read.
                auto* api = billing::asAPIError(e);
                ASSERT_TRUE(api) << e.message();
                EXPECT_EQ(api->StatusCode, 404);
                EXPECT_EQ(api->Code, "script_download_failed");
            } },
        { "over 64 MiB", "/files/big.docx", "",
            [](const core::Error& e) { EXPECT_NE(e.message().find("too large"), std::string::npos) << e.message(); } },
        { "plain http elsewhere", "http://scripts.example.invalid/a.docx", "",
            [](const core::Error& e) { EXPECT_NE(e.message().find("not https"), std::string::npos) << e.message(); } },
    };
    // Written once for all rows: a failed download must leave it as it was, so the next row starts
    // from the same state.
    keepEarlierFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = client->DownloadMeetingPlanScript(c.url, dest, c.sha);
        ASSERT_FALSE(got);
        c.check(got.error());
        EXPECT_EQ(destText(), "earlier");
        EXPECT_FALSE(partLeft());
    }
    // A status other than 200 writes nothing, not even the folder.
    auto fresh = dir / "new-folder/a.docx";
    // The fault takes precedence over the file SetUp registered at this path, so the client gets a
    // 500 although the script is there.
    fake.setFault(Port::Primary, "/files/script.docx", { .status = 500, .code = "boom" });
    EXPECT_FALSE(client->DownloadMeetingPlanScript("/files/script.docx", fresh, ""));
    EXPECT_FALSE(std::filesystem::exists(fresh.parent_path()));
}

TEST_F(ScriptFixture, TheTokenGoesOnlyToTheServiceOrigins)
{
    // A second fake has a base URL of its own, so the client meets an origin that is not one of
    // its service addresses.
    fakes::WebServiceFake elsewhere;
    elsewhere.setFile("/s.docx", script);
    fake.setFile("/s.docx", script);

    ASSERT_TRUE(client->DownloadMeetingPlanScript(elsewhere.baseURL(Port::Primary) + "/s.docx", dest, core::sha256Hex(script)));
    ASSERT_TRUE(client->DownloadMeetingPlanScript(fake.baseURL(Port::Backup) + "/s.docx", dest, ""));
    auto foreign = elsewhere.calls(Port::Primary);
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(foreign[0].authorization, "");
    // The backup address counts as the service's own even while the primary is the active one, so
    // the token goes with the request.
    auto own = fake.calls(Port::Backup);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].authorization, "Bearer " + client->Token());
    // No failover for scripts: the active index never moved.
    EXPECT_EQ(client->activeIdx(), 0);
}

} // namespace
