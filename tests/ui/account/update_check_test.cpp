// The version checks and the update flow on the manual clock, against the
// web-service fake: when the mandatory dialog shows, when the account is
// checked again, what the dialog says, how progress reaches the UI and how
// the update ends.
#include <gtest/gtest.h>

#include "internal/ui/account/UpdateCheck.h"
#include "tests/ui/account/AccountKit.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the user interface. It records what the flow asks for and keeps the two callbacks,
// so a test plays the user by calling them: start() is a press of the update button, answer(true)
// picks the download page and answer(false) declines it.
struct Dialogs final : ui::UpdateDialogs {
    std::vector<std::string> mandatory;
    std::function<void()> start;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    int hidden = 0;
    std::vector<std::string> failures;
    std::function<void(bool)> answer;

    void showMandatory(const std::string& message, std::function<void()> s) override
    {
        mandatory.push_back(message);
        // Kept rather than run, so the update begins only when a test calls start. The member
        // stays empty until a mandatory dialog has been shown.
        start = std::move(s);
    }
    void showProgress(std::int64_t done, std::int64_t total) override { progress.emplace_back(done, total); }
    void hideMandatory() override { ++hidden; }
    void showFailure(const std::string& message, std::function<void(bool)> a) override
    {
        failures.push_back(message);
        answer = std::move(a);
    }
};

// Plays the program around the flow. A test sets recognising before a check; quits and opened tell
// afterwards whether the flow ended the program and which page it opened.
struct Port final : ui::UpdateFlowPort {
    bool recognising = false;
    int quits = 0;
    std::vector<std::string> opened;
    bool recognitionRunning() const override { return recognising; }
    void quitApplication() override { ++quits; }
    void openURL(const std::string& url) override { opened.push_back(url); }
};

// Reports `chunks` pieces of progress at one instant, then gives `result`.
struct Installer final : ui::UpdateInstaller {
    // A default result means success, so a test that wants a failure assigns one before the update
    // starts.
    core::Result<> result;
    int chunks = 0;
    std::vector<std::string> versions;
    core::Result<> prepareAndHandOver(const billing::LatestVersionInfo& info, const update::Progress& progress) override
    {
        versions.push_back(info.Version);
        // Each piece adds 100 and the total is -1, meaning unknown. With 10000 chunks the last
        // report is 1000000. Nothing here moves the clock, so all reports fall on the same
        // instant.
        for (int i = 1; i <= chunks; ++i)
            progress(i * 100, -1);
        return result;
    }
};

// The wall time every flow of this file sees. It stands still while the manual clock advances, so
// an expiry two minutes after kNow stays two minutes away however long a test waits.
const core::SysTime kNow = *core::parseRfc3339("2026-12-15T12:00:00Z");

// flow is declared after the fakes because its initialiser calls make(), which takes the addresses
// of dialogs and port and copies installer. Members are initialised in declaration order, so the
// order must stay. It also means flow lets go of its reference before the fakes are destroyed.
struct UpdateFlow : ::testing::Test, AccountKit {
    Dialogs dialogs;
    Port port;
    std::shared_ptr<Installer> installer = std::make_shared<Installer>();
    std::vector<std::string> diag;
    std::shared_ptr<ui::UpdateCheck> flow = make();

    // Builds a flow with fresh state over the same fakes. Tests call it again for each case, since
    // a flow that has once asked for the update does not ask again.
    std::shared_ptr<ui::UpdateCheck> make()
    {
        ui::UpdateCheckParts p;
        p.client = service->sharedClient();
        p.calls = service;
        p.clock = &clock;
        p.wallNow = [] { return kNow; };
        p.currentVersion = "1.1.17";
        p.dialogs = &dialogs;
        p.port = &port;
        p.installer = installer;
        // The line arrives as a view, so it is copied into a string before the text behind it can
        // go away.
        p.diag = [this](std::string_view line) { diag.emplace_back(line); };
        return std::make_shared<ui::UpdateCheck>(std::move(p));
    }
    // Counts all account checks since the test began, across every flow it made, so callers
    // compare it with an earlier count or run it on a fresh fixture.
    std::size_t accountChecks() const { return callsTo("GET", "/api/v1/client-version"); }
    // The delay after which the account is asked again; nullopt when it is
    // not asked within an hour.
    std::optional<core::Duration> nextCheckAfter()
    {
        // Steps the clock second by second until the count grows, which gives the delay to the
        // second. A case with no further check walks through the whole hour.
        const auto before = accountChecks();
        for (core::Duration waited = 0s; waited < 1h; waited += 1s) {
            advance(1s);
            // waited has not yet been raised for the step just taken, hence the added second: a
            // check after the first step returns 1s, not 0s.
            if (accountChecks() > before)
                return waited + 1s;
        }
        return std::nullopt;
    }
};

// Without must_update the version decides: 1.1.18 is above the running 1.1.17 and shows the
// dialog, while an equal or lower one does not. A given must_update wins both ways, so 2.0.0 with
// false stays quiet and 1.0.0 with true shows. An empty version shows nothing even when an update
// is demanded.
TEST_F(UpdateFlow, StartCheckShowsTheDialogOnlyWhenDemanded)
{
    struct Case {
        nlohmann::json answer;
        bool shown;
    } cases[] = {
        { { { "version", "1.1.18" } }, true },
        { { { "version", "1.1.17" } }, false },
        { { { "version", "1.0.9" } }, false },
        { { { "version", "2.0.0" }, { "must_update", false } }, false },
        { { { "version", "1.0.0" }, { "must_update", true } }, true },
        { { { "version", "" }, { "must_update", true } }, false },
    };
    for (const auto& c : cases) {
        fake.setLatestVersion(c.answer);
        dialogs.mandatory.clear();
        flow = make();
        flow->checkForUpdates();
        settle();
        EXPECT_EQ(dialogs.mandatory.size(), c.shown ? 1u : 0u) << c.answer.dump();
    }
    // A failing service says nothing.
    fake.setFault(fakes::WebPort::Primary, "/api/v1/latest-version", { .status = 500, .code = "boom" });
    // Both ports fail, so neither can supply an answer that would hide how the flow treats an
    // error.
    fake.setFault(fakes::WebPort::Backup, "/api/v1/latest-version", { .status = 500, .code = "boom" });
    dialogs.mandatory.clear();
    flow = make();
    flow->checkForUpdates();
    settle();
    EXPECT_TRUE(dialogs.mandatory.empty());
}

// The expected delay is normally 600s. A custom version is asked about again five seconds after it
// expires, if that comes sooner: 2 min left gives 120 + 5 = 125s, while 30 min left would give
// 1805s and stays at 600s. An expiry already past gives 30s. An unreadable expiry, or one on a
// version not marked custom, changes nothing. 401 and 404 end the checks.
TEST_F(UpdateFlow, AccountRecheckTable)
{
    // Expiries are written relative to kNow, the same time the flow reads as now, so the rows do
    // not depend on the day the test runs.
    auto in = [](core::Duration d) { return core::formatRfc3339(kNow + d); };
    struct Case {
        const char* what;
        nlohmann::json answer; // null: the fault below
        // Zero means no fault, and the answer is served instead.
        int faultStatus;
        std::optional<core::Duration> next;
    } cases[] = {
        { "404", nullptr, 404, std::nullopt },
        { "401", nullptr, 401, std::nullopt },
        { "server error", nullptr, 500, 600s },
        { "empty version", nlohmann::json::object(), 0, 600s },
        { "current", { { "version", "1.1.17" } }, 0, 600s },
        { "custom, 2 min left", { { "version", "1.1.17" }, { "custom", true }, { "custom_expires_at", in(2min) } }, 0, 125s },
        { "custom, 1 min left", { { "version", "1.1.17" }, { "custom", true }, { "custom_expires_at", in(1min) } }, 0, 65s },
        { "custom, 30 min left", { { "version", "1.1.17" }, { "custom", true }, { "custom_expires_at", in(30min) } }, 0, 600s },
        { "custom, unparsable", { { "version", "1.1.17" }, { "custom", true }, { "custom_expires_at", "soon" } }, 0, 600s },
        { "custom, past", { { "version", "1.1.17" }, { "custom", true }, { "custom_expires_at", in(-1h) } }, 0, 30s },
        { "not custom, past", { { "version", "1.1.17" }, { "custom_expires_at", in(-1h) } }, 0, 600s },
    };
    logIn(alice);
    for (const auto& c : cases) {
        // A fault left from an earlier row would otherwise still be in force when this row expects
        // its answer.
        fake.clearFaults();
        if (c.faultStatus)
            fake.setFault(fakes::WebPort::Primary, "/api/v1/client-version", { .status = c.faultStatus, .code = "x" });
        else
            fake.setClientVersion(c.answer);
        // The previous flow is closed first, so a check it still has scheduled is not counted as
        // one of the new flow's.
        flow->close();
        flow = make();
        flow->checkAccountVersion();
        settle();
        EXPECT_EQ(nextCheckAfter(), c.next) << c.what;
        EXPECT_TRUE(dialogs.mandatory.empty()) << c.what;
    }
}

// A demand that arrives during recognition is not shown and not dropped: the account is asked
// again every 30s until recognition has stopped, and the dialog then shows on the next check.
TEST_F(UpdateFlow, DemandWaitsWhileRecognitionRunsThenShowsOnce)
{
    logIn(alice);
    fake.setClientVersion({ { "version", "1.2.0" }, { "must_update", true } });
    port.recognising = true;
    flow->checkAccountVersion();
    settle();
    EXPECT_EQ(nextCheckAfter(), 30s);
    EXPECT_EQ(nextCheckAfter(), 30s);
    EXPECT_TRUE(dialogs.mandatory.empty());
    port.recognising = false;
    advance(30s);
    ASSERT_EQ(dialogs.mandatory.size(), 1u);
    // Once asked to update, no further checks; a second demand adds nothing.
    EXPECT_EQ(nextCheckAfter(), std::nullopt);
    // This version is above 1.1.17 and would open the dialog on a fresh flow, so the unchanged
    // count shows that the two kinds of check share one "already asked" state.
    fake.setLatestVersion({ { "version", "1.2.0" } });
    flow->checkForUpdates();
    settle();
    EXPECT_EQ(dialogs.mandatory.size(), 1u);
    EXPECT_EQ(diag.back(), "account_version version=\"1.2.0\" custom=false must_update=true expires=\"\"");
}

// The token matters at the moment a recheck falls due, not only when it was scheduled. With the
// token emptied, the 600s mark passes without a request.
TEST_F(UpdateFlow, RecheckOnlyWhileSignedIn)
{
    logIn(alice);
    fake.setClientVersion({ { "version", "1.1.17" } });
    flow->checkAccountVersion();
    settle();
    ASSERT_EQ(accountChecks(), 1u);
    EXPECT_EQ(diag.back(), "account_version version=\"1.1.17\" custom=false must_update=false expires=\"\"");
    client().SetToken("");
    advance(600s);
    EXPECT_EQ(accountChecks(), 1u);
}

// The reason follows from three facts. A custom version is described as prepared for the user's
// meeting. Otherwise a demanded version equal to the running one means the meeting version has
// expired, and a newer one means the client is too old. Notes made only of white space leave out
// their section.
TEST(UpdateMessage, ReasonLinesAndNotes)
{
    billing::LatestVersionInfo info;
    info.Version = "1.1.17";
    info.MustUpdate = true;
    EXPECT_EQ(ui::mandatoryUpdateMessage(info, "1.1.17"), "最新版本 v1.1.17（当前 v1.1.17）。\n\n会议专用版本已到期，请更新回正式版后使用。");
    info.Custom = true;
    info.Notes = "  \n";
    EXPECT_EQ(ui::mandatoryUpdateMessage(info, "1.1.17"), "最新版本 v1.1.17（当前 v1.1.17）。\n\n这是为您的会议准备的专用版本，请更新后使用。");
    info.Custom = false;
    info.Version = "1.2.0";
    info.Notes = "修复问题";
    EXPECT_EQ(ui::mandatoryUpdateMessage(info, "1.1.17"),
        "最新版本 v1.2.0（当前 v1.1.17）。\n\n更新内容：\n修复问题\n\n客户端版本过低，无法保证运行稳定，请更新后使用。");

    // A megabyte is 1048576 bytes, so 1572864 reads 1.5 MB. A total of 0 counts as unknown and is
    // left out.
    EXPECT_EQ(ui::updateProgressText(1572864, 0), "正在下载更新：1.5 MB");
    EXPECT_EQ(ui::updateProgressText(1048576, 10485760), "正在下载更新：1.0 MB / 10.0 MB");
}

TEST(ProgressThrottle, AboutTenReportsASecondAndAlwaysTheLast)
{
    core::ManualClock clock;
    std::vector<std::pair<std::int64_t, std::int64_t>> posted;
    ui::ProgressThrottle throttle(clock, [&](std::int64_t d, std::int64_t t) { posted.emplace_back(d, t); });
    // 10,000 reads over 10 s of an unknown total: the last one is held.
    for (int i = 1; i <= 10000; ++i) {
        // One report per millisecond for ten seconds. At about one post every 100 ms that makes
        // roughly 100, and the bounds below leave room for how the first and last are counted.
        clock.advance(1ms);
        throttle.report(i, -1);
    }
    EXPECT_GE(posted.size(), 95u);
    EXPECT_LE(posted.size(), 101u);
    // Without the flush the UI could stop short of the final figure, because the last report may
    // fall inside the quiet interval and be held.
    throttle.flush();
    EXPECT_EQ(posted.back(), std::make_pair(std::int64_t(10000), std::int64_t(-1)));
    const auto n = posted.size();
    throttle.flush();
    EXPECT_EQ(posted.size(), n) << "nothing held, nothing posted";
    // A complete total goes at once.
    throttle.report(5, 5);
    // The clock has not moved since the flush, so this post did not wait for the interval: done
    // equal to total passes at once.
    EXPECT_EQ(posted.back(), std::make_pair(std::int64_t(5), std::int64_t(5)));
}

TEST_F(UpdateFlow, SuccessQuitsThroughTheProgramsQuit)
{
    installer->chunks = 10000;
    flow->showMandatoryUpdateDialog({ .Version = "1.2.0", .MustUpdate = true });
    // Calling an empty std::function throws, so the test stops here if no dialog handed over its
    // callback.
    ASSERT_TRUE(dialogs.start);
    dialogs.start();
    settle();
    EXPECT_EQ(installer->versions, std::vector<std::string> { "1.2.0" });
    // Reads within one instant reach the UI as the first and the last.
    EXPECT_EQ(dialogs.progress,
        (std::vector<std::pair<std::int64_t, std::int64_t>> { { 100, -1 }, { 1000000, -1 } }));
    // Quitting goes through the port exactly once, and only the success path does so without
    // asking the user.
    EXPECT_EQ(port.quits, 1);
    EXPECT_TRUE(dialogs.failures.empty());
}

// The installer's error text is placed inside the failure message, and the program stays open
// until the user answers. Either answer then quits; only true opens the page first.
TEST_F(UpdateFlow, FailureOffersTheDownloadPageAndQuitsEitherWay)
{
    installer->result = core::fail("找不到更新助手程序 /opt/x：no such file");
    for (bool page : { true, false }) {
        // The fakes are reset by assignment, so they keep the addresses that flows hold. This
        // clears the counts and callbacks of the previous round.
        port = Port {};
        dialogs = Dialogs {};
        flow = make();
        flow->showMandatoryUpdateDialog({ .Version = "1.2.0", .MustUpdate = true });
        dialogs.start();
        settle();
        EXPECT_EQ(dialogs.hidden, 1);
        ASSERT_EQ(dialogs.failures.size(), 1u);
        EXPECT_EQ(dialogs.failures[0],
            "自动更新失败：找不到更新助手程序 /opt/x：no such file\n\n请去下载页手动下载新版本安装包，更新后才能继续使用。");
        EXPECT_EQ(port.quits, 0);
        dialogs.answer(page);
        EXPECT_EQ(port.quits, 1);
        if (page) {
            // The page address is built from the primary service's base URL, not the backup's.
            EXPECT_EQ(port.opened, std::vector<std::string> { fake.baseURL(fakes::WebPort::Primary) + "/download" });
        } else {
            EXPECT_TRUE(port.opened.empty());
        }
    }
}

} // namespace
