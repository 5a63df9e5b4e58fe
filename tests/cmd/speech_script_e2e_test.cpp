// A speech script kept from the last session: the HOME holds a Word script
// with 中文 and 英语 columns and the state that names it, and the operator
// translates into 英语 and 日语. After logging in, the program takes the
// script back and has the chat service translate it ahead into 日语 only
// (the script has its own English) with the model service the account
// brings; the state keeps those texts, so the next start asks for nothing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/speechscript/TemplateDocx.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/ChatPretranslation.h"
#include "tests/fakes/FakeServices.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::joined;

namespace {

class SpeechScriptE2E : public cmdtest::FakeServicesFixture {
protected:
    std::vector<fakes::PretranslationAsk> pretranslationAsks()
    {
        std::vector<fakes::PretranslationAsk> out;
        for (const auto& c : services().chat().calls()) {
            if (auto ask = fakes::pretranslationAsk(c))
                out.push_back(*ask);
        }
        return out;
    }
    Json savedState() const
    {
        auto text = core::readFile(home.path / ".simulTalk" / "speech_script.json");
        return text ? Json::parse(*text, nullptr, false) : Json();
    }
};

std::int64_t modTimeNanos(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

TEST_F(SpeechScriptE2E, ARestoredScriptIsTranslatedAheadOnceIntoTheTargetItLacks)
{
    speechscript::Script script;
    script.Title = "年会致辞";
    script.Langs = { "中文", "英语" };
    const std::vector<std::pair<std::string, std::string>> rows = {
        { "各位来宾，大家上午好。", "Good morning, distinguished guests." },
        { "欢迎来到今年的年会。", "Welcome to this year's annual meeting." },
        { "祝大家度过愉快的一天。", "We wish you all a pleasant day." },
    };
    for (const auto& [zh, en] : rows)
        script.Units.push_back(speechscript::Unit { .Row = static_cast<std::int64_t>(script.Units.size()) + 1,
            .Text = { { "中文", zh }, { "英语", en } } });
    const fs::path docx = home.path / "讲稿" / "年会致辞.docx";
    fs::create_directories(docx.parent_path());
    auto written = speechscript::WriteTemplateDocx(&script, docx);
    ASSERT_TRUE(written) << written.error().message();

    const fs::path prefs = home.path / ".config/com.simultalk/preferences.json";
    fs::create_directories(prefs.parent_path());
    std::ofstream(prefs) << Json { { "ui.source_lang", "中文" }, { "ui.target_langs", "英语\n日语" } }.dump();
    std::ofstream(home.path / ".simulTalk" / "speech_script.json")
        << Json { { "path", docx.string() }, { "mod_time", modTimeNanos(docx) }, { "enabled", true }, { "strict", false } }
               .dump(2);

    // The account's model service, handed out at login.
    web().setProviders(Json::array({ Json { { "kind", "translate" }, { "provider", "chat_completions" },
        { "api_key", std::string(fakes::FakeCredentials::openAIKey) }, { "endpoint", services().chat().endpoint() },
        { "model", "gpt-4o-mini" } } }));

    auto child = start({ .diagnostics = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    auto translated = child->requestUntil({ { "cmd", "windows" } }, [&](const Json&) {
        const Json s = savedState();
        return s.is_object() && s.contains("pretranslations") && s["pretranslations"].contains("日语");
    });
    ASSERT_TRUE(translated) << joined(diagLines()) << child->log();
    const Json first = savedState();
    EXPECT_EQ(first["path"], docx.string());
    EXPECT_EQ(first["enabled"], true);
    ASSERT_EQ(first["pretranslations"]["日语"].size(), rows.size()) << first.dump(2);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(first["pretranslations"]["日语"][i], "[日语] " + rows[i].first);
    EXPECT_FALSE(first["pretranslations"].contains("英语"));
    const auto asks = pretranslationAsks();
    ASSERT_FALSE(asks.empty());
    for (const auto& ask : asks)
        EXPECT_EQ(ask.target, "日语");
    ASSERT_NO_FATAL_FAILURE(quit(*child));

    // The second start finds every target translated: no request, and the
    // check after the provider settings starts nothing.
    const auto starts = linesWith("speech_script_pretranslate_start");
    const auto applied = linesWith("api_config_applied");
    auto again = start({ .diagnostics = true });
    ASSERT_TRUE(again);
    waitSignedIn(*again);
    auto ready = again->requestUntil({ { "cmd", "windows" } }, [&](const Json&) { return linesWith("api_config_applied") > applied; });
    ASSERT_TRUE(ready) << joined(diagLines());
    EXPECT_EQ(linesWith("speech_script_pretranslate_start"), starts) << joined(diagLines());
    EXPECT_EQ(pretranslationAsks().size(), asks.size());
    EXPECT_EQ(savedState()["pretranslations"], first["pretranslations"]);
    ASSERT_NO_FATAL_FAILURE(quit(*again));
}

} // namespace
