// The meeting AI console during a live run: the recognised sentences show
// in "会议 AI 控制台", and a correction leaves the machine as its changed
// fragment with the scene name only, its words as the account's hot words.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"

namespace {

using cmdtest::Json;
using cmdtest::joined;

constexpr const char* kPanel = "会议 AI 控制台";

class MeetingAIConsoleE2E : public cmdtest::FakeServicesFixture {
protected:
    // Counts POSTs to exactly this path on the primary port only; calls with another method or to
    // another port don't add to the total.
    std::size_t posts(const std::string& path)
    {
        const auto calls = web().calls(fakes::WebPort::Primary);
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.method == "POST" && c.path == path; }));
    }
    // True only when a reply arrived and its "ok" is true; a failed request and a reply without
    // "ok" both give false.
    bool request(cmdtest::ChildProgram& child, Json req)
    {
        auto r = child.request(req);
        return r && r->value("ok", false);
    }
};

TEST_F(MeetingAIConsoleE2E, RecognisedSentencesShowAndACorrectionUploadsOnlyItsFragment)
{
    auto child = start({ .diagnostics = true, .dashScopeKey = true });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_NO_FATAL_FAILURE(startTranslating(*child));

    // Every final is committed.
    const auto& script = fakes::builtinSpeechScript();
    // Matches a sentence only when one commit's snapshot is exactly its full text, so a sentence
    // committed in two pieces is not counted. The result follows the script's order, not the
    // log's.
    auto committed = [&] {
        std::vector<std::string> out;
        const std::string all = joined(diagLines());
        for (const auto& s : script)
            if (all.find("asr_commit snapshot=\"" + s.text + "\"") != std::string::npos)
                out.push_back(s.text);
        return out;
    };
    // The reply about windows is ignored: the request only paces the polling, and the condition
    // rereads the diagnostic log each time.
    auto done = child->requestUntil({ { "cmd", "windows" } },
        [&](const Json&) { return committed().size() == script.size(); }, std::chrono::seconds(90));
    ASSERT_TRUE(done) << joined(diagLines()) << child->log();
    const auto sentences = committed();
    // An empty list would make the all_of below true at once and leave back() without an element
    // to return.
    ASSERT_FALSE(sentences.empty());
    ASSERT_TRUE(tap(*child, "停止翻译"));

    ASSERT_TRUE(tap(*child, kPanel));
    ASSERT_TRUE(waitShown(*child, kPanel)) << child->log();
    auto shown = child->requestUntil({ { "cmd", "texts" }, { "window", kPanel } }, [&](const Json& j) {
        return std::all_of(sentences.begin(), sentences.end(), [&](const std::string& s) { return cmdtest::hasText(j, s); });
    });
    ASSERT_TRUE(shown) << joined(sentences) << "\n" << everyWindowsTexts(*child);

    // Pick the newest sentence, add two words, compare and save.
    const std::string sentence = sentences.back();
    ASSERT_TRUE(request(*child, { { "cmd", "tap" }, { "window", kPanel }, { "caption", sentence } }));
    ASSERT_TRUE(request(*child, { { "cmd", "type" }, { "window", kPanel },
        { "placeholder", "在上面点一句识别结果，在这里改成讲者实际说的话" }, { "text", "全体" } }));
    ASSERT_TRUE(request(*child, { { "cmd", "tap" }, { "window", kPanel }, { "caption", "比对修正" } }));
    // The tap is itself the polled request, so waiting ends with the first tap answered by "ok".
    auto saved = child->requestUntil({ { "cmd", "tap" }, { "window", kPanel }, { "caption", "保存修正" } },
        [](const Json& j) { return j.value("ok", false); });
    ASSERT_TRUE(saved) << everyWindowsTexts(*child);

    // Waits for both uploads, since either may arrive first. Exact counts are checked after the
    // program has quit, so that a duplicate sent late is counted too.
    auto sent = child->requestUntil({ { "cmd", "windows" } },
        [&](const Json&) { return !web().corrections().empty() && posts("/api/v1/asr-terms") >= 1; });
    ASSERT_TRUE(sent) << everyWindowsTexts(*child) << child->log();
    ASSERT_NO_FATAL_FAILURE(quit(*child));

    EXPECT_EQ(posts("/api/v1/corrections"), 1u);
    EXPECT_EQ(posts("/api/v1/asr-terms"), 1u);
    const auto corrections = web().corrections();
    ASSERT_EQ(corrections.size(), 1u);
    const Json& c = corrections[0];
    EXPECT_EQ(c.value("correction_type", ""), "asr");
    EXPECT_EQ(c.value("scene_name", ""), "General");
    const std::string fragment = c.value("corrected_fragment", "");
    EXPECT_NE(fragment.find("全体"), std::string::npos) << c.dump();
    // "全体" takes 6 bytes in UTF-8, so the whole corrected sentence would measure exactly
    // sentence.size() + 6; the strict comparison rejects it.
    EXPECT_LT(fragment.size(), sentence.size() + 6) << "never the whole sentence";
    // Looks for the original sentence in the top-level string fields. Words inserted mid-sentence
    // would break this match, which is why the fragment's length is checked separately.
    for (const auto& [key, value] : c.items()) {
        if (value.is_string()) {
            EXPECT_EQ(value.get<std::string>().find(sentence), std::string::npos) << key;
        }
    }
}

} // namespace
