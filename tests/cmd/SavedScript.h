#pragma once

// A speech script the user saved earlier, as a start finds it: the user's
// Word file, named with its modification time by the saved script state in
// ~/.simulTalk, and the spoken and target languages in the preferences.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/speechscript/TemplateDocx.h"

namespace cmdtest {

// The file's modification time as the saved script state records it.
inline std::int64_t modTimeNanos(const std::filesystem::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Writes `script` as the Word file `docx` (its folder made) and names it in
// HOME's saved script state, switched on; the speaker speaks 中文 and
// `targets` (one language a line) are the target languages. The
// preferences are written anew.
inline void saveScriptForStart(
    const std::filesystem::path& home, const speechscript::Script& script, const std::filesystem::path& docx,
    const std::string& targets)
{
    namespace fs = std::filesystem;
    using Json = nlohmann::json;
    fs::create_directories(docx.parent_path());
    auto written = speechscript::WriteTemplateDocx(&script, docx);
    ASSERT_TRUE(written) << written.error().message();
    const fs::path prefs = home / ".config/com.simultalk/preferences.json";
    fs::create_directories(prefs.parent_path());
    std::ofstream(prefs) << Json { { "ui.source_lang", "中文" }, { "ui.target_langs", targets } }.dump();
    fs::create_directories(home / ".simulTalk");
    std::ofstream(home / ".simulTalk" / "speech_script.json")
        << Json { { "path", docx.string() }, { "mod_time", modTimeNanos(docx) }, { "enabled", true }, { "strict", false } }
               .dump(2);
}

} // namespace cmdtest
