/*
 * Checks how language names become Azure speech codes, how the candidate list for language
 * detection is put together, and where the sidecar program is looked for. The path case builds a
 * temporary folder step by step, so its checks depend on their order, and it changes the whole
 * process's working folder for a while.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/asr/AzureLanguages.h"
#include "internal/core/Strings.h"

namespace {

using namespace asr;
namespace fs = std::filesystem;

std::string joined(std::string_view primary, std::vector<std::string> configured)
{
    return core::join(AzureAutoDetectLanguagesFromConfig(primary, configured), ",");
}

TEST(AzureLanguages, Map)
{
    // Case, outer spaces and region do not matter; a language without a mapping, or an empty name,
    // falls back to zh-CN.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        { "中文", "zh-CN" }, { " English ", "en-US" }, { "en-gb", "en-US" }, { "日语", "ja-JP" }, { "KOR", "ko-KR" }, { "泰", "th-TH" },
        { "russian", "ru-RU" }, { "印尼语", "id-ID" }, { "越南", "vi-VN" }, { "de-DE", "de-DE" }, { "法语", "fr-FR" }, { "阿拉伯", "ar-SA" },
        { "马来", "ms-MY" }, { "粤语", "zh-CN" }, { "缅甸语", "zh-CN" }, { "km", "zh-CN" }, { "yue", "zh-CN" }, { "", "zh-CN" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapToAzureSpeechLanguage(c.in), c.want) << c.in;
}

TEST(AzureLanguages, Candidates)
{
    EXPECT_EQ(joined("英语", { "en-GB", "zh-CN" }), "en-US,zh-CN");
    EXPECT_EQ(joined("中文", {}), "zh-CN,en-US");
    EXPECT_EQ(joined("英语", {}), "en-US,zh-CN");
    // Entries that differ only in case and spaces count once, and the first spelling stays,
    // trimmed.
    EXPECT_EQ(joined("中文", { " th-th ", "TH-TH" }), "zh-CN,th-th");
    std::vector<std::string> twelve = { "en-US", "ja-JP", "ko-KR", "th-TH", "ru-RU", "id-ID", "vi-VN", "de-DE", "fr-FR", "ar-SA", "ms-MY", "es-ES" };
    // The list stops at ten, the primary included, so the last three configured are dropped.
    EXPECT_EQ(joined("中文", twelve), "zh-CN,en-US,ja-JP,ko-KR,th-TH,ru-RU,id-ID,vi-VN,de-DE,fr-FR");
}

TEST(AzureSidecarPath, OnlyTheProgramFolderIsSearched)
{
    char tmpl[] = "/tmp/ketterlin-path-XXXXXX";
    // mkdtemp writes the unique name over the X's, so the template must be a writable array.
    fs::path dir = ::mkdtemp(tmpl);
    auto want = dir / "tools/ketterlin/bin/linux-x64/Ketterlin";
    auto r = ResolveAzureSidecarPath(dir);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Azure sidecar 未找到（" + want.string() + "）");

    // A planted copy in the working folder is never taken.
    auto cwd = fs::current_path();
    fs::create_directories(dir / "work/tools/ketterlin/bin/linux-x64");
    std::ofstream(dir / "work/tools/ketterlin/bin/linux-x64/Ketterlin") << "#!/bin/sh\n";
    std::ofstream(dir / "work/Ketterlin") << "#!/bin/sh\n";
    fs::current_path(dir / "work");
    EXPECT_FALSE(ResolveAzureSidecarPath(dir));
    EXPECT_FALSE(ResolveAzureSidecarPath(fs::path("relative")));
    // Restored before the folder is removed. The checks above use EXPECT, so a failure still gets
    // here.
    fs::current_path(cwd);

    fs::create_directories(want); // a folder is not a program
    EXPECT_FALSE(ResolveAzureSidecarPath(dir));
    // Leaves the parent folders in place for the file of the same name written next.
    fs::remove(want);
    std::ofstream(want) << "#!/bin/sh\n";
    r = ResolveAzureSidecarPath(dir);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, want);
    fs::remove_all(dir);
}

} // namespace
