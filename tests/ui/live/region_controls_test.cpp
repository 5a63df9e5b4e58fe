/*
 * Tests the controls that choose between the two DashScope regions, Singapore and Beijing, and
 * move the translator along with them. A test sets the fixture's canned probe results, provider
 * rows and flags, builds the controls with make(), then attaches, selects, switches or hands in
 * results directly. What the controls do comes back through recording fakes: the port, the select,
 * the prefs and the translator's config. Probes do not run until settle() works through the manual
 * clock and the UI queue, so probe counts are checked after it. The last test swaps the canned
 * probe for the real HTTPS one against a local server.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/core/TaskRunner.h"
#include "internal/translate/Translator.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/live/RegionControls.h"
#include "tests/fakes/FakeServer.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/UITestSupport.h"
#include "tests/ui/FakeTranslators.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dashscope::ProbeResult;

// An in-memory select. setSelected acts like a user's choice and calls the change handler, while
// setSelectedQuietly only stores the label, so putting a new latency into the selected label does
// not count as a region switch.
class FakeSelect : public ui::ASRSelectPort {
public:
    std::vector<std::string> options() const override { return m_options; }
    void setOptions(std::vector<std::string> options) override { m_options = std::move(options); }
    std::string selected() const override { return m_selected; }
    void setSelected(const std::string& label) override
    {
        // Stored before the handler runs, so a handler that reads selected() already sees the new
        // label.
        m_selected = label;
        if (m_handler)
            m_handler(label);
    }
    void setSelectedQuietly(const std::string& label) override { m_selected = label; }
    void setChangeHandler(std::function<void(const std::string&)> fn) override { m_handler = std::move(fn); }
    void setEnabled(bool) override { }
    void refresh() override { }

private:
    std::vector<std::string> m_options;
    std::string m_selected;
    std::function<void(const std::string&)> m_handler;
};

// Returns the text unchanged, since these tests look at the translator's configuration and never
// at a translation.
class NamedTranslator final : public translate::Translator {
public:
    core::Result<std::string> Translate(const core::Context&, std::string_view, std::string_view,
        std::string_view text) override
    {
        return std::string(text);
    }
    std::string Name() const override { return "DashScope"; }
};

// Builds one region's probe answer. A refused key is reachable = true with unauthorized = true and
// carries no error; the timeout error is set only for an unreachable region.
ProbeResult result(std::string region, int ms, bool reachable, bool unauthorized = false)
{
    ProbeResult r;
    r.region = std::move(region);
    r.latency = std::chrono::milliseconds(ms);
    r.reachable = reachable;
    r.unauthorized = unauthorized;
    if (!reachable)
        r.err = core::Error("GET https://x/models: timeout");
    return r;
}

struct RegionFixture : ::testing::Test {
    // Declared before tasks, which is given its address: members are destroyed in reverse order,
    // so the clock outlives the runner.
    core::ManualClock clock;
    ui::UITaskQueue queue;
    core::TaskRunner tasks { core::TaskRunner::Options { .inlineClock = &clock } };
    FakeSelect select;
    MapPrefs prefs;
    std::vector<std::string> status, logs;
    // One entry for each call of the canned probe, so its size also serves as the number of probes
    // run.
    std::vector<std::map<dashscope::Region, std::string>> probedKeys;
    std::vector<ProbeResult> results;
    // Keyed by provider and region, in that order. A missing entry makes findProviderRow return
    // nullopt, which stands for a provider not enabled in that region.
    std::map<std::pair<std::string, std::string>, ui::RegionProviderRow> rows;
    bool withRows = false;
    bool running = false;
    std::string engine = "qwen";
    int stops = 0, engineLabels = 0;
    std::vector<std::string> remoteApplied;
    bool failBuild = false;
    fs::path dir = fs::path(::testing::TempDir()) / ("region_controls_" + std::to_string(::getpid()));
    std::unique_ptr<ui::TranslatorProviderState> translator;

    // Records what the controls ask of their neighbours.
    struct Port final : ui::RegionControlsPort {
        RegionFixture& f;
        explicit Port(RegionFixture& fixture)
            : f(fixture)
        {
        }
        void setStatus(const std::string& s) override { f.status.push_back(s); }
        void log(const std::string& s) override { f.logs.push_back(s); }
        bool hasProviderRows() const override { return f.withRows; }
        std::optional<ui::RegionProviderRow> findProviderRow(std::string_view provider, std::string_view r) const override
        {
            auto it = f.rows.find({ std::string(provider), std::string(r) });
            if (it == f.rows.end())
                return std::nullopt;
            return it->second;
        }
        void applyRemoteASRProviderConfig(std::string_view r, bool) override { f.remoteApplied.emplace_back(r); }
        bool asrRunning() const override { return f.running; }
        std::string engineID() const override { return f.engine; }
        void stopASR() override
        {
            // Clears running as well as counting, so a later asrRunning() reports the stop. A test
            // that loops over cases has to set running again.
            ++f.stops;
            f.running = false;
        }
        void updateEngineStatusLabel() override { ++f.engineLabels; }
    } port { *this };
    std::shared_ptr<ui::RegionControls> region;

    void SetUp() override
    {
        // The folder name depends only on the process id, so tests run in one process share it and
        // each must start with it empty.
        fs::remove_all(dir);
        fs::create_directories(dir);
        translate::RuntimeConfig cfg;
        cfg.Provider = "dashscope";
        cfg.DashScope.APIKey = "file-key";
        cfg.Qwen35Flash.APIKey = "flash-key";
        auto f = uitest::fakeTranslators({ "dashscope", "qwen35_flash" },
            [this](std::string_view) -> core::Result<std::shared_ptr<translate::Translator>> {
                // Read at every build rather than once in SetUp, so a test can let the first
                // translator load succeed and make a later reload fail.
                if (failBuild)
                    return core::fail("no translator for this region");
                return std::shared_ptr<translate::Translator>(std::make_shared<NamedTranslator>());
            });
        translator = std::make_unique<ui::TranslatorProviderState>(cfg, f);
        ASSERT_TRUE(translator->setTranslatorProvider("dashscope"));
    }
    void TearDown() override
    {
        // The controls go before the runner shuts down, because shutdown waits for a started probe
        // and dropping the controls is what cancels it.
        region.reset();
        tasks.shutdown();
        fs::remove_all(dir);
    }

    // Replaces the controls but keeps the rest of the fixture: the translator, prefs, status lines
    // and counters carry over when a test calls it twice. An empty configPath means
    // translator.json in the test's folder.
    void make(std::string current, std::string configPath = {})
    {
        ui::RegionControlsParts p;
        p.queue = &queue;
        p.tasks = &tasks;
        p.clock = &clock;
        p.prefs = &prefs;
        p.select = &select;
        p.port = &port;
        p.probe = [this](const core::Context&, const std::map<dashscope::Region, std::string>& keys) {
            probedKeys.push_back(keys);
            // Returns whatever results holds when the probe runs, so a test may fill it after
            // make(). Left empty, the probe answers for no region.
            return results;
        };
        p.translator = translator.get();
        p.translatorConfigPath = configPath.empty() ? (dir / "translator.json").string() : configPath;
        region = ui::RegionControls::create(std::move(p), std::move(current));
    }
    void settle() { ASSERT_TRUE(uitest::settle(clock, queue)); }
};

TEST_F(RegionFixture, BeforeLoginBothRegionsAreProbedWithoutKeysAndNothingSwitches)
{
    results = { result("beijing", 40, true, true), result("singapore", 300, true, true) };
    make("singapore");
    region->attach();
    EXPECT_EQ(select.options(), (std::vector<std::string> { "新加坡", "北京" }));
    EXPECT_EQ(select.selected(), "新加坡");
    EXPECT_EQ(engineLabels, 1);
    settle();
    ASSERT_EQ(probedKeys.size(), 1u);
    // The translator's config holds file-key, yet the probe gets no keys: with withRows false
    // there are no provider rows to take them from.
    EXPECT_TRUE(probedKeys[0].empty());
    // Singapore first whatever order the probe answered in.
    EXPECT_EQ(select.options(), (std::vector<std::string> { "新加坡 (300ms)", "北京 (40ms)" }));
    EXPECT_EQ(select.selected(), "新加坡 (300ms)");
    EXPECT_TRUE(status.empty()) << "blank keys never read as revoked";

    // Even with auto-switch, two refused regions are no target.
    region->applyProbeResults(results, {}, true);
    EXPECT_EQ(region->currentRegion(), "singapore");
}

TEST_F(RegionFixture, ProbeKeysComeFromTheFirstRowWithAKey)
{
    withRows = true;
    // A key of spaces counts as no key, so the search for Singapore goes on to qwen_asr and takes
    // sg-asr, ahead of the sg-fun row. Beijing has a key only in its qwen35_flash row and takes
    // that.
    rows[{ "dashscope", "singapore" }] = { "  ", "", "" };
    rows[{ "qwen_asr", "singapore" }] = { "sg-asr", "", "" };
    rows[{ "dashscope_asr_fun", "singapore" }] = { "sg-fun", "", "" };
    rows[{ "qwen35_flash", "beijing" }] = { "bj-flash", "", "" };
    make("singapore");
    const auto keys = region->regionProbeKeys();
    EXPECT_EQ(keys, (std::map<dashscope::Region, std::string> { { "singapore", "sg-asr" }, { "beijing", "bj-flash" } }));

    // A refused non-blank key is reported.
    region->applyProbeResults({ result("singapore", 20, true, true), result("beijing", 30, true) }, keys, false);
    EXPECT_EQ(status.back(), "状态：翻译服务器密钥已失效，请联系客服处理");
}

TEST_F(RegionFixture, AutoSwitchMovesToTheClearlyFasterRegionAndProbesAgain)
{
    make("singapore");
    // Beijing wins by 300 ms (400 - 100), well past the margin for an automatic switch.
    region->applyProbeResults({ result("singapore", 400, true), result("beijing", 100, true) }, {}, true);
    EXPECT_EQ(region->currentRegion(), "beijing");
    EXPECT_EQ(prefs.values["ui.dashscope_region"], "beijing");
    EXPECT_EQ(status.back(), "状态：翻译服务器区域已切换至 北京");
    // Searched for in the whole list because the notice of the faster region is followed by the
    // message that the switch is done, which is what back() returns.
    EXPECT_NE(std::find_if(status.begin(), status.end(),
                  [](const std::string& s) { return s.starts_with("状态：检测到「北京」延迟更低"); }),
        status.end());
    settle();
    // The results above were handed in directly and attach() was not called, so the one probe
    // counted is the one the switch started.
    EXPECT_EQ(probedKeys.size(), 1u) << "a new probe measures the labels again";

    // Within 80 ms: stays.
    region->applyProbeResults({ result("singapore", 150, true), result("beijing", 100, true) }, {}, true);
    EXPECT_EQ(region->currentRegion(), "beijing");
}

TEST_F(RegionFixture, SelectingAnOptionSwitchesAndMovesTheTranslator)
{
    make("singapore");
    region->attach();
    settle();
    // The canned probe has no results in this test, so the latency labels are set by hand.
    // Selecting one shows that the region is found despite the "(35ms)" suffix.
    select.setOptions({ "新加坡 (20ms)", "北京 (35ms)" });
    select.setSelected("北京 (35ms)");
    EXPECT_EQ(region->currentRegion(), "beijing");
    EXPECT_EQ(remoteApplied, std::vector<std::string> { "beijing" });
    const auto cfg = translator->config();
    EXPECT_EQ(cfg.DashScope.Region, "beijing");
    EXPECT_EQ(cfg.Qwen35Flash.Region, "beijing");
    EXPECT_EQ(cfg.DashScope.Endpoint, dashscope::LLMEndpointForWorkspace("beijing", dashscope::DefaultWorkspaceID("beijing")));
    EXPECT_EQ(cfg.DashScope.APIKey, "file-key") << "no web service: the file's key stays";
    EXPECT_TRUE(fs::exists(dir / "translator.json"));
    EXPECT_EQ(status.back(), "状态：翻译服务器区域已切换至 北京");
    settle();
    // One probe from attach() and one from the switch.
    EXPECT_EQ(probedKeys.size(), 2u);

    // The current region again: nothing but a probe.
    const auto before = status.size();
    select.setSelected("北京 (35ms)");
    EXPECT_EQ(status.size(), before);
    settle();
    EXPECT_EQ(probedKeys.size(), 3u);

    EXPECT_EQ(region->regionFromSelectOption(" 北京 "), "beijing");
    // An unknown label gives singapore even though the current region is beijing, so the fallback
    // is fixed and not the current choice.
    EXPECT_EQ(region->regionFromSelectOption("月球"), "singapore");
}

TEST_F(RegionFixture, WebServiceRowsGiveTheKeysOrEmptyThem)
{
    withRows = true;
    // Only dashscope has a Beijing row. Its key, endpoint and model replace the configured ones,
    // while Qwen35Flash, having no row, loses its flash-key and causes the single log line.
    // Without provider rows the configured keys would stay.
    rows[{ "dashscope", "beijing" }] = { "bj-key", "https://bj.example/v1", "qwen-plus" };
    make("singapore");
    region->switchDashScopeRegion("beijing");
    const auto cfg = translator->config();
    EXPECT_EQ(cfg.DashScope.APIKey, "bj-key");
    EXPECT_EQ(cfg.DashScope.Endpoint, "https://bj.example/v1");
    EXPECT_EQ(cfg.DashScope.Model, "qwen-plus");
    EXPECT_TRUE(cfg.Qwen35Flash.APIKey.empty());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "[api-config] 后台未启用 Qwen3.5-Flash 翻译的 北京 区域配置，已清空密钥");
}

TEST_F(RegionFixture, RunningRecognitionStopsOnlyForDashScopeEngines)
{
    const struct {
        std::string engine;
        bool stops;
        std::string closing;
    } cases[] = {
        { "qwen", true, "状态：已切换翻译服务器区域至 北京，请重新启动 ASR" },
        { "fun_asr", true, "状态：已切换翻译服务器区域至 北京，请重新启动 ASR" },
        { "azure", false, "状态：翻译服务器区域已切换至 北京" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        stops = 0;
        running = true;
        engine = c.engine;
        // New controls for each case, since the previous case left the region at beijing and
        // switching to it again would not be a change.
        make("singapore");
        region->switchDashScopeRegion("beijing");
        EXPECT_EQ(stops, c.stops ? 1 : 0);
        EXPECT_EQ(status.back(), c.closing);
    }
}

// A failed save or reload is what the status line keeps.
TEST_F(RegionFixture, TranslatorFailuresStayOnTheStatusLine)
{
    // A plain file stands where the config path needs a directory, so translator.json cannot be
    // written below it.
    std::ofstream(dir / "file") << "x";
    make("singapore", (dir / "file" / "translator.json").string());
    region->switchDashScopeRegion("beijing");
    EXPECT_TRUE(status.back().starts_with("状态：保存翻译区域配置失败 - ")) << status.back();
    // The region changes even though its config could not be saved.
    EXPECT_EQ(region->currentRegion(), "beijing");

    failBuild = true;
    make("beijing");
    region->switchDashScopeRegion("singapore");
    EXPECT_EQ(status.back(), "状态：切换翻译服务器区域后重载翻译失败 - no translator for this region");
    EXPECT_EQ(engineLabels, 2);
}

// A service that takes the probe's request and never answers: the probe
// ends when the controls go (as at a quit), cancelled rather than timed out,
// and the runner's shutdown, which waits for a started probe, returns.
TEST_F(RegionFixture, AProbeOfASilentServiceEndsWithTheControls)
{
    fakes::FakeServer silent;
    std::promise<void> release;
    // A shared future, because the handler runs once for each region's request and both have to
    // wait on the same release.
    auto released = release.get_future().share();
    silent.route("/compatible-mode/v1/models",
        [released](const fakes::HttpRequest&, fakes::HttpReply&) { released.wait(); });
    const std::string host = "127.0.0.1:" + std::to_string(silent.port());
    ui::AppContextOptions o;
    o.clock = &clock;
    o.inlineTasks = true;
    o.providers.env = [](std::string_view) { return std::string(); };
    o.providers.hosts.regions.singapore = { host, "1:" + std::to_string(silent.port()), "127.0.0" };
    // Both regions lead to the same server, which is why two received requests mean that both
    // probes are under way.
    o.providers.hosts.regions.beijing = o.providers.hosts.regions.singapore;
    o.extraCaPem = silent.caPem();
    ui::AppContext app(std::move(o));

    // Guards probed, which a worker writes and the test thread reads. Both are declared before
    // workers, so they outlive the runner that uses them.
    std::mutex mu;
    std::vector<ProbeResult> probed;
    // Built without inlineClock, unlike the fixture's runner: the probe blocks until it is
    // cancelled, and the test thread must be free meanwhile to wait for the requests and drop the
    // controls.
    core::TaskRunner workers { core::TaskRunner::Options {} };
    ui::RegionControlsParts p;
    p.queue = &queue;
    p.tasks = &workers;
    p.clock = &clock;
    p.port = &port;
    p.probe = [&, https = ui::httpsRegionProbe(app)](const core::Context& ctx,
                  const std::map<dashscope::Region, std::string>& keys) {
        auto r = https(ctx, keys);
        std::lock_guard lk(mu);
        probed = r;
        return r;
    };
    region = ui::RegionControls::create(std::move(p), "singapore");
    region->probeDashScopeRegions(false);
    // Dropping the controls before both requests have arrived could cancel a probe that had not
    // yet reached the server, and the test would then not cover a request in flight.
    ASSERT_TRUE(silent.waitFor(
        [](const std::vector<fakes::Received>& r) { return r.size() == 2; }, std::chrono::minutes(1)))
        << "both regions' requests arrive";

    region.reset();
    // Runs on its own thread so that the wait can be limited to a minute and a stuck shutdown
    // shows up as a failure instead of a hang.
    auto shutdown = std::async(std::launch::async, [&workers] { workers.shutdown(); });
    const bool ended = shutdown.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // Released before ended is asserted: if cancelling did not end the probe, the server's answer
    // now does, and shutdown.wait() can return.
    release.set_value();
    shutdown.wait();
    ASSERT_TRUE(ended) << "the shutdown waits for the probe";
    std::lock_guard lk(mu);
    ASSERT_EQ(probed.size(), 2u);
    for (const auto& r : probed) {
        EXPECT_FALSE(r.reachable) << r.region;
        EXPECT_NE(r.err.message().find("context canceled"), std::string::npos) << r.region << ": " << r.err.message();
    }
}

} // namespace
