// What reaches the status line is words: no control characters and no
// English. Every text goes through the console's line, which cuts a
// technical reason to the log (StatusWords.h); each source's table of
// failure reasons is in words already, so nothing of it is cut; and every
// status text written in the program's sources reads as words on its own.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/audio/AppSources.h"
#include "internal/audio/Recorder.h"
#include "internal/core/Files.h"
#include "internal/platform/Audio.h"
#include "internal/ui/console/CaptureRules.h"
#include "internal/ui/console/VoiceOutputPanel.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/recognition/ASREngineLabels.h"
#include "internal/ui/recognition/ASRSessionCommon.h"
#include "internal/ui/runtime/StatusWords.h"
#include "internal/ui/windows/BackgroundPicture.h"
#include "toolkit/image/Decode.h"

namespace {

namespace fs = std::filesystem;

TEST(StatusTexts, WordsAreReadableAndTechnicalTextIsNot)
{
    struct Case {
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        { "状态：Qwen3 ASR 已启动", true },
        { "状态：ASR 未配置，请检查配置文件 - Qwen3-ASR 没有 API Key（asr_qwen.json、环境变量 DASHSCOPE_API_KEY 均未提供）", true },
        { "状态：已切换为「断句：VAD（出句快，连续讲话推荐）」，若 ASR 正在运行请重启一次生效", true },
        { "状态：偏好设置保存失败 - /home/用户/.config/com.simultalk/preferences.json：同名的文件夹占着这个位置", true },
        { "状态：后台配置的翻译服务商标识 \"foo bar\" 客户端不认识", true },
        { "状态：检测到「Singapore east」延迟更低（120ms），已自动切换", true },
        { "状态：翻译 API 已切换为 DeepL", true },
        { "状态：读取背景图失败 - image decode failed: image too large (8000×6000 pixels, at most 33554432)", false },
        { "状态：读取背景图失败 - image decode failed: the SVG takes longer than 3s to draw", false },
        { "自动更新失败：CRC error", false },
        { "状态：Azure sidecar 未找到（/opt/x/Ketterlin）", false },
        { "状态：本地音频采集错误 - pa_context_connect failed: sound system did not answer in time", false },
        { "状态：画图失败 \x1b[31m红字", false },
        { "状态：第一行\n第二行", false },
        { "状态：\xc2\x85下一行", false },
        { "状态：\xe2\x80\xae反向", false },
        { "状态：\xff坏字节", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::statusTextReadable(c.text), c.readable) << c.text;
}

TEST(StatusTexts, TheLineCutsTechnicalReasonsToTheLog)
{
    struct Case {
        std::string text, shown, cut;
    };
    const std::string note(ui::statusReasonInLog);
    const Case cases[] = {
        { "状态：Qwen3 ASR 已启动", "状态：Qwen3 ASR 已启动", "" },
        { "状态：读取背景图失败 - image decode failed: the drawing helper did not start: start /x: No such file or directory",
            "状态：读取背景图失败" + note,
            " - image decode failed: the drawing helper did not start: start /x: No such file or directory" },
        { "状态：纠错记录文件 /home/a/.simulTalk/pending.dat 现在读不了（Permission denied），这次的纠错只在运行中发送",
            "状态：纠错记录文件 /home/a/.simulTalk/pending.dat 现在读不了" + note + "，这次的纠错只在运行中发送",
            "（Permission denied）" },
        { "状态：切换翻译 API 失败 - deepl: missing api key", "状态：切换翻译 API 失败" + note, " - deepl: missing api key" },
        { "状态：画图\t失败", "状态：画图 失败", "" },
    };
    for (const auto& c : cases) {
        std::string cut;
        EXPECT_EQ(ui::readableStatusText(c.text, &cut), c.shown) << c.text;
        EXPECT_EQ(cut, c.cut) << c.text;
    }
}

// Whatever a source, a library or a helper says, the line shows words: any
// mix of Chinese, names, English, control characters and broken bytes comes
// out readable, and a text that read already comes out as it was.
TEST(StatusTexts, WhateverComesInTheLineShowsWords)
{
    const std::vector<std::string> pieces { "状态：", "读取失败", " - ", "：", "（", "）", "，", "image", "decode failed:",
        "Qwen3", "ASR", "「a b」", "\"x y\"", "/tmp/a.png", "\n", "\t", "\x1b[0m", "\xc2\x9b", "\xe2\x80\xae", "\xff",
        "(signal: killed)", "CRC error", "請", " ", "status=503", "Connection refused" };
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        std::mt19937 rng(seed);
        std::string text;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i)
            text += pieces[rng() % pieces.size()];
        const std::string shown = ui::readableStatusText(text);
        ASSERT_TRUE(ui::statusTextReadable(shown)) << "seed " << seed << ": " << text << " -> " << shown;
        if (ui::statusTextReadable(text))
            ASSERT_EQ(shown, text) << "seed " << seed;
    }
}

// Each source's words for its failures, over every kind it tells apart:
// read as they are, nothing of them cut.
TEST(StatusTexts, EverySourcesFailureWordsAreReadable)
{
    std::vector<std::string> texts;
    const std::vector<core::Error> captureKinds { platform::ErrAudioTimeout,
        core::wrap("pa_context_connect failed", platform::ErrAudioTimeout), audio::ErrNoSoundArrives,
        audio::ErrNoCaptureDevice, platform::ErrAudioClosed, audio::ErrAppClosed, audio::ErrAppCaptureTimeout,
        audio::ErrAppLoopbackUnsupported, core::Error("pa_stream_peek failed: Entity killed"), core::Error("x\x01y") };
    for (const auto& e : captureKinds)
        texts.push_back(ui::captureFailureWords(e));
    for (const auto& e : { platform::ErrAudioTimeout, core::Error("Connection refused") })
        texts.push_back(ui::outputListFailureWords(e));

    const auto sys = [](int code, const char* what) { return core::Error::withDetail(what, core::SysErrno { code }); };
    const std::vector<core::Error> pictureKinds {
        core::Error("open /x/gone.png: No such file or directory", core::ErrNotExist),
        sys(EACCES, "open /x/a.png: Permission denied"),
        sys(ELOOP, "open /x/a.png: Too many levels of symbolic links"),
        sys(EIO, "read /x/a.png: Input/output error"),
        core::Error::withDetail("read /x/a.png: not a regular file (a FIFO)", core::NotReadable { core::NotReadable::Why::NotRegular }),
        core::Error::withDetail("read /x/a.png: larger than 1 bytes", core::NotReadable { core::NotReadable::Why::TooLarge }),
        core::Error("image decode failed: image too large (8000×6000 pixels, at most 33554432)", toolkit::ErrImageTooLarge),
        core::Error("image decode failed: not a PNG, JPEG, GIF, BMP, TIFF, ICO or SVG image", toolkit::ErrImageFormatUnknown),
        core::Error("image decode failed: the SVG takes longer than 3s to draw", ui::ErrSvgDrawTooSlow),
        core::Error("image decode failed: the SVG has more than 20000 elements", ui::ErrSvgRefused),
        core::Error("image decode failed: the drawing helper stopped (signal: killed)", ui::ErrDrawerFailed),
        core::Error("image decode failed: \x1b[31mrefused\x07"),
    };
    for (const auto& e : pictureKinds)
        for (const char* path : { "/home/用户/图片/背景 1.png", "/tmp/a\x01b.svg" })
            texts.push_back(ui::pictureFailureWords(e, path));

    for (const auto& label : { ui::asrLabelQwen, ui::asrLabelAzure, ui::asrLabelFunASR, ui::asrLabelQwenAudio3 })
        texts.push_back(ui::asrErrorWords(ui::asrEngineShortLabel(ui::asrEngineLabelToID(label))));

    texts.push_back(ui::languageFontFileUnreadText(core::UnreadFile { .path = "/c/language_fonts.json.bad",
        .original = "/c/language_fonts.json", .from = "/c/language_fonts.json", .why = core::UnreadWhy::Refused,
        .fate = core::UnreadFate::SetAside, .cause = "parse error" }));

    for (const auto& t : texts) {
        EXPECT_TRUE(t.starts_with("状态：")) << t;
        EXPECT_TRUE(ui::statusTextReadable(ui::readableStatusText(t))) << t;
        // A file's own name may hold anything: it is quoted, and the line
        // takes out only its control characters.
        std::string cut;
        (void)ui::readableStatusText(t, &cut);
        EXPECT_EQ(cut, "") << t;
    }
}

// Every status text the program's sources write as a literal reads as words
// on its own: what they add at run time is a name, or words of the tables
// above, or cut by the line.
TEST(StatusTexts, EveryStatusLiteralInTheSourcesIsWords)
{
    const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
    const fs::path ui = root / "internal/ui";
    if (!fs::is_directory(ui))
        GTEST_SKIP() << "the sources are not beside the test: " << ui;
    std::size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ui)) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string source = buffer.str();
        // Each string literal that holds "状态：".
        for (std::size_t at = source.find("状态："); at != std::string::npos; at = source.find("状态：", at + 1)) {
            const auto open = source.rfind('"', at);
            const auto close = source.find('"', at);
            if (open == std::string::npos || close == std::string::npos)
                continue;
            const std::string literal = source.substr(open + 1, close - open - 1);
            if (literal.find('\n') != std::string::npos)
                continue; // not one literal (a comment's quote)
            ++seen;
            EXPECT_TRUE(ui::statusTextReadable(literal)) << entry.path().string() << ": \"" << literal << "\"";
        }
    }
    EXPECT_GT(seen, 100u);
}

} // namespace
