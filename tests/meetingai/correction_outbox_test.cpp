#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "internal/billing/APIError.h"
#include "internal/billing/Protect.h"
#include "internal/core/Files.h"
#include "internal/meetingai/Corrections.h"
#include "tests/billing/ClientFixture.h"
#include "tests/FileFaults.h"
#include "tests/billing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using meetingai::CorrectionOutbox;
using meetingai::CorrectionUpload;
using namespace std::chrono_literals;

// The manual clock, with the length of every pause the outbox starts.
class PauseClock final : public core::Clock {
public:
    core::ManualClock manual;
    core::TimePoint now() const override { return manual.now(); }
    bool sleepUntil(core::TimePoint deadline, std::stop_token stop) override
    {
        {
            std::lock_guard lk(mu);
            pauses.push_back(deadline - manual.now());
            cv.notify_all();
        }
        return manual.sleepUntil(deadline, std::move(stop));
    }
    core::Timer after(core::Duration d, std::function<void()> fn) override { return manual.after(d, std::move(fn)); }
    core::Timer every(core::Duration d, std::function<void()> fn) override { return manual.every(d, std::move(fn)); }

    // Waits until the outbox sleeps in its next pause not yet taken and
    // returns its length. The pause is counted before the sleep begins and
    // the previous sleep has ended by then, so one sleeper is this pause.
    core::Duration nextPause()
    {
        core::Duration d {};
        {
            std::unique_lock lk(mu);
            EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return pauses.size() > taken; })) << taken;
            if (pauses.size() <= taken)
                return d;
            d = pauses[taken++];
        }
        EXPECT_TRUE(manual.waitForSleepers(1));
        return d;
    }

    std::mutex mu;
    std::condition_variable cv;
    std::vector<core::Duration> pauses;
    std::size_t taken = 0;
};

std::vector<CorrectionUpload> items(int n, std::string_view tag = "x")
{
    std::vector<CorrectionUpload> out;
    for (int i = 0; i < n; ++i)
        out.push_back(meetingai::terminologyCorrection("General", "zh", "en", std::string(tag) + std::to_string(i), "t"));
    return out;
}

std::vector<std::string> sources(const std::vector<CorrectionUpload>& list)
{
    std::vector<std::string> out;
    for (auto& c : list)
        out.push_back(c.TermSource);
    return out;
}

int modeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

struct PendingFile : ::testing::Test {
    TempDir dir;
    fs::path machineId = dir / "machine-id";
    fs::path path = dir / "home/.simulTalk/pending_corrections.dat";
    std::unique_ptr<platform::DataProtector> protector;
    std::mutex logMu;
    std::vector<std::string> logLines;
    std::unique_ptr<meetingai::PendingCorrections> store;

    void SetUp() override
    {
        ASSERT_TRUE(core::writeFileAtomic(machineId, "0123456789abcdef0123456789abcdef\n"));
        protector = platform::makeKeyFileProtector({ dir / "home/.simulTalk/.protect_key", { machineId } });
        store = std::make_unique<meetingai::PendingCorrections>(path, *protector, [this](const std::string& l) {
            std::lock_guard lk(logMu);
            logLines.push_back(l);
        });
    }
    std::vector<std::string> lines()
    {
        std::lock_guard lk(logMu);
        return logLines;
    }
};

// An outbox on the pending file, run by a thread of the test.
struct OutboxRun : PendingFile {
    PauseClock clock;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::size_t> batches;
    std::function<core::Result<>(const std::vector<CorrectionUpload>&)> answer = [](auto&) { return core::Result<> {}; };
    std::shared_ptr<CorrectionOutbox> outbox;
    std::jthread runner;

    void start(int batch = 50)
    {
        outbox = meetingai::NewOutbox<CorrectionUpload>(clock, [this](const std::vector<CorrectionUpload>& b) {
            auto r = answer(b);
            std::lock_guard lk(mu);
            batches.push_back(b.size());
            cv.notify_all();
            return r;
        }, batch);
        outbox->OnResult = [this](const core::Error& err, const std::vector<CorrectionUpload>& queue) {
            meetingai::persistPendingCorrections(*store, err, queue);
            std::lock_guard lk(mu);
            ++results;
            cv.notify_all();
        };
        runner = std::jthread([o = outbox](std::stop_token st) { o->Run(st); });
    }
    // Waits until `n` attempts have reported.
    void waitResults(int n)
    {
        std::unique_lock lk(mu);
        ASSERT_TRUE(cv.wait_for(lk, 30s, [&] { return results >= n; })) << results;
    }
    std::vector<std::size_t> sent()
    {
        std::lock_guard lk(mu);
        return batches;
    }
    int results = 0;
};

TEST_F(OutboxRun, SendsFullBatchesInDirectSuccessionAndRemovesTheFile)
{
    start();
    store->savePendingCorrections(items(120)); // as resumed at start
    outbox->Add(items(120));
    waitResults(3);
    EXPECT_EQ(sent(), (std::vector<std::size_t> { 50, 50, 20 }));
    EXPECT_TRUE(outbox->Snapshot().empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(clock.pauses.empty()); // no pause between successful batches
}

TEST_F(OutboxRun, FailuresKeepTheQueueInTheFileAndPauseLongerUpToAMinute)
{
    std::atomic<bool> failing = true;
    answer = [&](auto&) -> core::Result<> {
        if (failing)
            return core::fail("Post \"https://127.0.0.1/api/v1/corrections\": connection refused");
        return {};
    };
    start();
    outbox->Add(items(3));
    std::vector<core::Duration> pauses;
    for (int i = 0; i < 8; ++i) {
        pauses.push_back(clock.nextPause());
        waitResults(i + 1);
        EXPECT_EQ(sources(store->loadPendingCorrections()).size(), i == 0 ? 3u : 4u);
        if (i == 0)
            outbox->Add(items(1, "late")); // written with the next failure, sent with the next success
        clock.manual.advance(pauses.back());
    }
    using S = std::chrono::seconds;
    EXPECT_EQ(pauses, (std::vector<core::Duration> { S(1), S(2), S(4), S(8), S(16), S(32), S(60), S(60) }));

    // The ninth attempt fails too; the tenth, once the service is back, sends.
    EXPECT_EQ(clock.nextPause(), core::Duration(60s));
    failing = false;
    clock.manual.advance(60s);
    waitResults(10);
    EXPECT_EQ(sent().back(), 4u);
    EXPECT_FALSE(fs::exists(path));

    // The first failure after a success waits one second again.
    failing = true;
    outbox->Add(items(1));
    EXPECT_EQ(clock.nextPause(), core::Duration(1s));
}

TEST_F(OutboxRun, DroppedBatchGoesAndTheNextFollowsAtOnce)
{
    answer = [](const std::vector<CorrectionUpload>& b) -> core::Result<> {
        if (b.front().TermSource == "x0")
            return std::unexpected(core::Error("billing server error (400): too_many_corrections: drop batch", meetingai::errDropBatch));
        return {};
    };
    start(2);
    outbox->Add(items(3));
    waitResults(2);
    EXPECT_EQ(sent(), (std::vector<std::size_t> { 2, 1 }));
    EXPECT_TRUE(outbox->Snapshot().empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(clock.pauses.empty());
}

TEST(Outbox, EmptyAddWakesNothingAndBatchDefaultsToFifty)
{
    core::ManualClock clock;
    for (int b : { 0, -3 })
        EXPECT_EQ(CorrectionOutbox(clock, {}, b).batch(), 50);

    std::atomic<int> calls = 0;
    auto outbox = meetingai::NewOutbox<CorrectionUpload>(clock, [&](auto&) {
        ++calls;
        return core::Result<> {};
    }, 5);
    std::atomic<int> results = 0;
    outbox->OnResult = [&](const core::Error&, const std::vector<CorrectionUpload>&) { ++results; };
    std::jthread runner([outbox](std::stop_token st) { outbox->Run(st); });
    outbox->Add({});
    EXPECT_TRUE(outbox->Snapshot().empty());
    outbox->Add(items(1)); // the only wake-up: one attempt, one report
    while (results.load() < 1)
        std::this_thread::yield();
    runner.request_stop();
    runner.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(results.load(), 1);
}

TEST_F(PendingFile, RoundTripIsProtectedAndPrivate)
{
    auto list = items(2);
    list[0] = meetingai::asrCorrections({ "医学", "qwen", "qwen3-asr" }, "中文", { { "心机", "心肌" } }).front();
    store->savePendingCorrections(list);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(path.parent_path()), 0700);
    const auto bytes = core::readFile(path).value();
    EXPECT_EQ(bytes.find("心肌"), std::string::npos); // nothing in the clear

    auto back = store->loadPendingCorrections();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].ClientEventID, list[0].ClientEventID);
    EXPECT_EQ(back[0].CorrectedFragment, "心肌");
    EXPECT_EQ(back[0].SourceLanguage, "zh");
    EXPECT_EQ(back[0].ASRModel, "qwen3-asr");
    EXPECT_EQ(back[1].TermSource, "x1");
    EXPECT_TRUE(lines().empty());

    store->savePendingCorrections({}); // an empty queue removes the file
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(store->loadPendingCorrections().empty());
}

// A file no usable key opens (another user's or machine's, damaged, not
// the queue) is never removed: it is set aside whole and named, and this
// run's queue is saved as usual.
TEST_F(PendingFile, DamagedOrForeignFileIsSetAsideWhole)
{
    auto other = platform::makeKeyFileProtector({ dir / "other/.protect_key", { machineId } });
    const std::string foreign = billing::dpapiWith(*other, "[]", billing::kLocalDataEntropy, true).value();
    const std::string notJSON = billing::dpapiWith(*protector, "{oops", billing::kLocalDataEntropy, true).value();
    const fs::path aside = path.string() + ".bad";
    for (const std::string& bytes : { std::string("\x01\x02garbage"), foreign, notJSON }) {
        ASSERT_TRUE(core::writeFileAtomic(path, bytes));
        logLines.clear();
        EXPECT_TRUE(store->loadPendingCorrections().empty());
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(core::readFile(aside).value_or(""), bytes) << "not a byte lost";
        ASSERT_TRUE(store->unread());
        EXPECT_EQ(store->unread()->path, aside);
        ASSERT_TRUE(store->savePendingCorrections(items(1, "run")));
        EXPECT_EQ(sources(meetingai::PendingCorrections(path, *protector).loadPendingCorrections()),
            std::vector<std::string> { "run0" });
        fs::remove(aside);
        fs::remove(path);
    }
}

// A key the user can mend (here: left readable by others, as a restored
// backup may leave it) says nothing about the file: it is kept where it is
// and said so, no clear removes it and no save replaces it while it stays
// unread (the save fails, so the run can tell the operator); once the key
// opens it again, a save writes what it held with the new queue.
TEST_F(PendingFile, AFileWhoseKeyCannotBeUsedIsKeptUntilItOpens)
{
    const fs::path key = dir / "home/.simulTalk/.protect_key";
    ASSERT_TRUE(store->savePendingCorrections(items(2, "old")));
    const std::string saved = core::readFile(path).value();
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);

    EXPECT_TRUE(store->loadPendingCorrections().empty());
    EXPECT_EQ(core::readFile(path).value(), saved) << "kept as it was";
    ASSERT_TRUE(store->unread());
    EXPECT_EQ(store->unread()->path, path);
    EXPECT_NE(store->unread()->cause.find("open to other users (mode 0644)"), std::string::npos) << store->unread()->cause;
    EXPECT_TRUE(store->keptUnread());

    // The outbox's empty queue after an upload, and a save of the run's own.
    EXPECT_FALSE(store->clearPendingCorrections());
    EXPECT_FALSE(store->savePendingCorrections(items(1, "new")));
    meetingai::persistPendingCorrections(*store, core::Error(), {});
    EXPECT_EQ(core::readFile(path).value(), saved) << "neither removed nor replaced";
    EXPECT_TRUE(store->keptUnread());

    // Mended: the next save holds both, old first, and so does the file.
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    ASSERT_TRUE(store->savePendingCorrections(items(1, "new")));
    EXPECT_FALSE(store->keptUnread());
    meetingai::PendingCorrections nextStart(path, *protector);
    EXPECT_EQ(sources(nextStart.loadPendingCorrections()), (std::vector<std::string> { "old0", "old1", "new0" }));
    // The queue emptied by uploads: what the old file held stays for the
    // next start, which sends it.
    ASSERT_TRUE(store->clearPendingCorrections());
    EXPECT_EQ(sources(nextStart.loadPendingCorrections()), (std::vector<std::string> { "old0", "old1" }));
}

// The file set aside at the start, one correction queued in the run, the
// good queue put back under its name while the program runs, a second
// correction: nothing of the queue put back is written over. Every save
// carries it with the run's own, and the next start sends all three.
TEST_F(PendingFile, AQueuePutBackWhileRunningIsCarriedWithTheRunsOwn)
{
    ASSERT_TRUE(meetingai::PendingCorrections(path, *protector).savePendingCorrections(items(1, "good")));
    const std::string good = core::readFile(path).value();
    ASSERT_TRUE(core::writeFileAtomic(path, "damaged"));
    EXPECT_TRUE(store->loadPendingCorrections().empty());
    ASSERT_TRUE(store->unread());
    const fs::path aside = store->unread()->path;

    auto run = items(2, "run");
    ASSERT_TRUE(store->savePendingCorrections({ run[0] }));
    // Mended as the card says: the good queue renamed back.
    ASSERT_TRUE(core::writeFileAtomic(aside, good));
    fs::rename(aside, path);
    ASSERT_TRUE(store->savePendingCorrections(run));
    EXPECT_EQ(sources(meetingai::PendingCorrections(path, *protector).loadPendingCorrections()),
        (std::vector<std::string> { "good0", "run0", "run1" }));
    // The run's queue sent: what was put back stays for the next start.
    ASSERT_TRUE(store->clearPendingCorrections());
    EXPECT_EQ(sources(meetingai::PendingCorrections(path, *protector).loadPendingCorrections()),
        (std::vector<std::string> { "good0" }));
}

// A key that is gone while a file protected by it waits: the file is set
// aside before anything could make a new key (a new key would never open
// it, and the start after would find it foreign), and named with what to
// do; the key put back opens it again.
TEST_F(PendingFile, AFileWhoseKeyIsGoneIsSetAsideBeforeANewKeyIsMade)
{
    const fs::path key = dir / "home/.simulTalk/.protect_key";
    ASSERT_TRUE(store->savePendingCorrections(items(2, "old")));
    const std::string saved = core::readFile(path).value();
    const fs::path movedKey = dir / "key-moved-away";
    fs::rename(key, movedKey);

    EXPECT_TRUE(store->loadPendingCorrections().empty());
    const fs::path aside = path.string() + ".bad";
    ASSERT_TRUE(store->unread());
    EXPECT_EQ(store->unread()->path, aside);
    EXPECT_NE(store->unread()->refusal.words.find("不见了"), std::string::npos) << store->unread()->refusal.words;
    EXPECT_EQ(core::readFile(aside).value(), saved);
    // The run's own save makes a new key; the old file is not touched.
    ASSERT_TRUE(store->savePendingCorrections(items(1, "run")));
    EXPECT_TRUE(fs::exists(key));
    EXPECT_EQ(core::readFile(aside).value(), saved);
    // The old key put back and the file renamed back: it opens.
    fs::rename(movedKey, key);
    fs::rename(aside, path);
    auto again = platform::makeKeyFileProtector({ key, { machineId } });
    EXPECT_EQ(sources(meetingai::PendingCorrections(path, *again).loadPendingCorrections()),
        (std::vector<std::string> { "old0", "old1" }));
}

// A file that is no file to read (the user cannot read it, a FIFO, a link
// to an endless device, a gibibyte of holes) is never waited on, and set
// aside whole at once: the run's queue is saved in its place.
TEST_F(PendingFile, AFileThatCannotBeReadIsSetAsideWhole)
{
    ASSERT_TRUE(store->savePendingCorrections(items(1))); // the key exists
    const fs::path aside = path.string() + ".bad";
    for (const auto& c : filefaults::hostileFiles("STDP old queue")) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        fs::remove(aside);
        c.make(path);
        const auto before = filefaults::standing(path);
        filefaults::HeldByPermissions held;
        EXPECT_TRUE(store->loadPendingCorrections().empty());
        ASSERT_TRUE(store->unread());
        EXPECT_EQ(store->unread()->path, aside);
        EXPECT_EQ(filefaults::standing(aside), before) << "moved whole, never changed";
        EXPECT_TRUE(store->savePendingCorrections(items(3, "run")));
        EXPECT_TRUE(store->clearPendingCorrections());
        EXPECT_EQ(filefaults::standing(aside), before);
    }
}

TEST_F(PendingFile, ConcurrentSavesNeverLeaveATornFile)
{
    // The quit's save on the UI thread and the outbox's save may meet.
    const auto a = items(40, "a"), b = items(25, "b");
    std::jthread quit([&] {
        for (int i = 0; i < 30; ++i)
            store->savePendingCorrections(a);
    });
    for (int i = 0; i < 30; ++i) {
        store->savePendingCorrections(b);
        auto got = store->loadPendingCorrections();
        EXPECT_TRUE(got.size() == 40 || got.size() == 25) << got.size();
    }
    quit.join();
    EXPECT_TRUE(lines().empty());
    auto last = store->loadPendingCorrections();
    EXPECT_TRUE(last.size() == 40 || last.size() == 25);
}

TEST(PendingCorrectionsPath, HomeOrRelative)
{
    EXPECT_EQ(meetingai::pendingCorrectionsPath(core::Environment { { "HOME", "/home/op" } }),
        fs::path("/home/op/.simulTalk/pending_corrections.dat"));
}

struct UploadBatch : ClientFixture { };

TEST_F(UploadBatch, RefusalsTheServiceWillNeverTakeAreDropped)
{
    logIn();
    struct Case {
        fakes::WebFault fault;
        bool drop;
    } cases[] = {
        { { .status = 400, .code = "too_many_corrections" }, true },
        { { .status = 422, .code = "invalid_correction" }, true },
        { { .status = 404, .emptyBody = true }, true },
        { { .status = 500, .code = "internal" }, false },
        { { .status = 429, .code = "rate_limited" }, false },
    };
    for (auto& c : cases) {
        fake.clearFaults();
        fake.setFault(Port::Primary, "/api/v1/corrections", c.fault);
        auto r = meetingai::uploadCorrectionBatch(*client, items(2));
        ASSERT_FALSE(r) << c.fault.code;
        EXPECT_EQ(r.error().is(meetingai::errDropBatch), c.drop) << c.fault.code << " " << r.error().message();
        if (c.drop) {
            EXPECT_TRUE(r.error().message().ends_with(": drop batch")) << r.error().message();
        }
    }
    fake.clearFaults();
    EXPECT_TRUE(meetingai::uploadCorrectionBatch(*client, items(2)));
    EXPECT_EQ(fake.corrections().size(), 2u);
}

} // namespace
