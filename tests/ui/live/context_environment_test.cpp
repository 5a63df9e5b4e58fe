// Each application context carries its own environment: two contexts built
// on two threads of one process find their own user folders and credentials,
// and the process's environment is neither read nor written for it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "internal/asr/ConfigFile.h"
#include "internal/asr/QwenConfig.h"
#include "internal/billing/SessionStore.h"
#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/tts/Config.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/overlay/LanguageFontConfig.h"
#include "internal/ui/runtime/DiagLog.h"

namespace {

namespace fs = std::filesystem;

// Plain copies of what one context resolved, so they can be compared after that context and its
// thread are gone.
struct Resolved {
    fs::path config, data, asrFile, translatorFile, ttsFile, sessionFile, languageFonts;
    std::string qwenKey, providerKey;
    bool diagnostics = false;
};

// Builds a context on the calling thread and asks each lookup for its answer with that context's
// environment. Everything it uses is local or passed in, so two calls can run side by side.
Resolved resolveIn(const fs::path& home, const std::string& key, bool diag)
{
    core::ManualClock clock;
    ui::AppContextOptions o;
    // The options keep only the clock's address, so the clock is declared first and outlives the
    // context.
    o.clock = &clock;
    o.inlineTasks = true;
    o.audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    o.processes = std::make_shared<platform::FakeProcesses>();
    // The config folder is set apart from the home: with /nonexistent/home-a the font file
    // resolves under /nonexistent/home-a/cfg, while the other files stay under .simulTalk in the
    // home itself.
    o.environment = core::Environment { { "HOME", home.string() }, { "DASHSCOPE_API_KEY", key },
        { "SIMUL_TALK_CONFIG_DIR", (home / "cfg").string() }, { "SIMULTALK_DIAG", diag ? "1" : "0" } };
    ui::AppContext ctx(std::move(o));
    const auto& env = ctx.environment();
    Resolved r;
    r.config = core::userConfigDir(env).value();
    r.data = core::userDataDir(env).value();
    r.asrFile = asr::localConfigPath(env, "asr_qwen.json");
    r.translatorFile = translate::userConfigPath(env, translate::ConfigFileName);
    r.ttsFile = tts::defaultConfigPath(env);
    r.sessionFile = billing::DefaultSessionPath(env);
    r.languageFonts = ui::resolveLanguageFontConfigPath(env, "");
    // The embedded Qwen settings have no key: the environment's fills it.
    r.qwenKey = asr::LoadQwenRealtimeConfig(env).value().apiKey;
    // A second route to the same key, through the provider settings instead of the environment
    // object; both must agree.
    r.providerKey = ctx.providers().env("DASHSCOPE_API_KEY");
    r.diagnostics = ui::runtimeDiagFileEnabled(env);
    return r;
}

TEST(ContextEnvironment, TwoContextsOnTwoThreadsResolveTheirOwnFolders)
{
    const char* before = std::getenv("HOME");
    // Copied at once, since the pointer from getenv need not stay valid; an unset variable stays
    // distinct from an empty one.
    const std::optional<std::string> processHome = before ? std::optional<std::string>(before) : std::nullopt;
    const std::array<fs::path, 2> homes { "/nonexistent/home-a", "/nonexistent/home-b" };
    std::array<Resolved, 2> got;
    {
        // Each thread writes only its own slot, so no lock is needed, and both are joined at the
        // closing brace before the results are read. The keys and the diagnostics flags differ, so
        // a value leaking between contexts would show.
        std::jthread a([&] { got[0] = resolveIn(homes[0], "key-a", true); });
        std::jthread b([&] { got[1] = resolveIn(homes[1], "key-b", false); });
    }
    for (int i = 0; i < 2; ++i) {
        const auto& home = homes[i];
        const auto& r = got[i];
        EXPECT_EQ(r.config, home / ".config");
        EXPECT_EQ(r.data, home / ".local/share");
        EXPECT_EQ(r.asrFile, home / ".simulTalk/asr_qwen.json");
        EXPECT_EQ(r.translatorFile, home / ".simulTalk/translator.json");
        EXPECT_EQ(r.ttsFile, home / ".simulTalk/tts_qwen_audio.json");
        EXPECT_EQ(r.sessionFile, home / ".simulTalk/billing_session.json");
        // The one path here that follows the config folder variable rather than HOME.
        EXPECT_EQ(r.languageFonts, home / "cfg/configs/language_fonts.json");
    }
    EXPECT_EQ(got[0].qwenKey, "key-a");
    EXPECT_EQ(got[1].qwenKey, "key-b");
    EXPECT_EQ(got[0].providerKey, "key-a");
    EXPECT_EQ(got[1].providerKey, "key-b");
    EXPECT_TRUE(got[0].diagnostics);
    EXPECT_FALSE(got[1].diagnostics);

    // Read again after both contexts are gone, so a change made while building, using or
    // destroying them would be noticed.
    const char* after = std::getenv("HOME");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, processHome)
        << "the process's environment is left as it was";
}

} // namespace
