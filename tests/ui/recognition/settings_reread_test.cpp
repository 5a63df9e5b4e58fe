// A recognition settings file set aside at the start and mended while the
// program runs is read again before the engine next starts: the engine takes
// the key the file now holds, and 开始翻译 no longer says none was given. A
// file that did not change is not read again; one mended into one that still
// does not read is named.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "internal/asr/QwenConfig.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/ui/recognition/ASREngineLabels.h"
#include "internal/ui/recognition/ASREngineSetup.h"
#include "internal/ui/recognition/ASRKeyCheck.h"

namespace {

namespace fs = std::filesystem;

TEST(RecognitionSettingsReread, AFileMendedWhileRunningIsUsedAtTheNextStart)
{
    const fs::path home = fs::temp_directory_path() / ("settings_reread_" + std::to_string(::getpid()));
    fs::remove_all(home);
    const fs::path file = home / ".simulTalk" / "asr_qwen.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"enabled": true, "api_key": "own-)";

    ui::ASREngineSetupParts parts;
    parts.environment = core::Environment { { "HOME", home.string() } };
    std::optional<core::UnreadFile> unread;
    auto cfg = asr::LoadQwenRealtimeConfig(parts.environment, "", &unread);
    ASSERT_TRUE(cfg && unread) << "set aside at the start; the embedded default serves";
    core::ManualClock clock;
    ui::ASREngineSetup engines;
    engines.qwen = std::make_shared<asr::QwenRealtimeEngine>(*cfg, asr::QwenEngineOptions { .clock = &clock });
    engines.qwenConfig = *cfg;
    ui::RecognitionSettingsReread reread(parts);
    EXPECT_FALSE(ui::missingASRKeyReason(ui::asrEngineQwen, engines, nullptr).empty());

    std::optional<core::UnreadFile> again;
    EXPECT_FALSE(reread.refresh(ui::asrEngineQwen, engines, again)) << "nothing changed: nothing read";

    // Mended and renamed back.
    ASSERT_TRUE(core::writeFileAtomic(unread->path, R"({"enabled": true, "api_key": "own-key"})"));
    fs::rename(unread->path, file);
    EXPECT_TRUE(reread.refresh(ui::asrEngineQwen, engines, again));
    EXPECT_FALSE(again);
    EXPECT_EQ(engines.qwen->config().apiKey, "own-key");
    EXPECT_TRUE(ui::missingASRKeyReason(ui::asrEngineQwen, engines, nullptr).empty());
    EXPECT_FALSE(reread.refresh(ui::asrEngineQwen, engines, again)) << "read once";

    // Damaged again: set aside and named; the engine keeps what it had.
    ASSERT_TRUE(core::writeFileAtomic(file, "{ cut"));
    EXPECT_TRUE(reread.refresh(ui::asrEngineQwen, engines, again));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->setAside());
    EXPECT_EQ(engines.qwen->config().apiKey, "own-key");
    engines.qwen.reset();
    fs::remove_all(home);
}

} // namespace
