// Corrections that could not be delivered wait in the protected pending file:
// while the service refuses them they stay there across a quit, and the next
// start that reaches the service delivers them and removes the file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/meetingai/Corrections.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/WebServiceFake.h"

namespace {

namespace fs = std::filesystem;

class PendingCorrectionsE2E : public cmdtest::OfflineFixture {
protected:
    fs::path pendingPath() const { return home.path / ".simulTalk/pending_corrections.dat"; }
    // The file as the program under test opens it (its key file, this machine).
    std::vector<meetingai::CorrectionUpload> readPending()
    {
        auto protector = platform::makeKeyFileProtector({ home.path / ".simulTalk/.protect_key" });
        return meetingai::PendingCorrections(pendingPath(), *protector).loadPendingCorrections();
    }
    void writePending(const std::vector<meetingai::CorrectionUpload>& list)
    {
        auto protector = platform::makeKeyFileProtector({ home.path / ".simulTalk/.protect_key" });
        meetingai::PendingCorrections(pendingPath(), *protector).savePendingCorrections(list);
    }
    bool until(cmdtest::ChildProgram& child, const std::function<bool()>& done)
    {
        return child.requestUntil({ { "cmd", "windows" } }, [&](const cmdtest::Json&) { return done(); }).has_value();
    }
};

TEST_F(PendingCorrectionsE2E, RefusedCorrectionsSurviveAQuitAndGoOnceTheServiceAnswers)
{
    std::vector<meetingai::CorrectionUpload> queued {
        meetingai::terminologyCorrection("General", "zh", "en", "心肌", "myocardium"),
        meetingai::asrCorrections({ "医学", "qwen", "qwen3-asr" }, "中文", { { "心机", "心肌" } }).front(),
    };
    writePending(queued);

    web().setFault(fakes::WebPort::Primary, "/api/v1/corrections", fakes::WebFault { .status = 503, .code = "unavailable" });
    web().setFault(fakes::WebPort::Backup, "/api/v1/corrections", fakes::WebFault { .status = 503, .code = "unavailable" });
    auto child = start();
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_TRUE(until(*child, [&] { return correctionPosts() >= 1; })) << child->log();
    quit(*child);
    auto kept = readPending();
    ASSERT_EQ(kept.size(), 2u) << "the refused queue stays in the file";
    EXPECT_EQ(kept[0].ClientEventID, queued[0].ClientEventID);
    EXPECT_TRUE(web().corrections().empty());

    web().clearFaults();
    auto again = start();
    ASSERT_TRUE(again);
    waitSignedIn(*again);
    ASSERT_TRUE(until(*again, [&] { return web().corrections().size() == 2 && !fs::exists(pendingPath()); }))
        << again->log();
    const auto sent = web().corrections();
    EXPECT_EQ(sent[1].value("corrected_fragment", ""), "心肌");
    EXPECT_EQ(sent[1].value("scene_name", ""), "医学");
    EXPECT_FALSE(sent[1].contains("term_source"));
    quit(*again);
    EXPECT_FALSE(fs::exists(pendingPath()));
}

// The key moved away while corrections wait in the pending file: the start
// sets the file aside before anything could make a new key (the login's
// saved login makes one) and the card names it where it now is; the next
// start finds it whole, not "undecodable" and deleted; and the old key put
// back with the file renamed back, the next start sends the corrections.
TEST_F(PendingCorrectionsE2E, AMissingKeyNeverCostsTheQueuedCorrections)
{
    std::vector<meetingai::CorrectionUpload> queued {
        meetingai::terminologyCorrection("General", "zh", "en", "心肌", "myocardium"),
    };
    writePending(queued);
    const std::string saved = core::readFile(pendingPath()).value();
    const fs::path key = home.path / ".simulTalk/.protect_key";
    const fs::path movedKey = home.path / "key-moved-away";
    fs::rename(key, movedKey);
    const fs::path aside = pendingPath().string() + ".bad";

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto child = start();
        ASSERT_TRUE(child);
        if (run == 0) {
            // The card wraps its lines: read as one text.
            auto card = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } }, [](const cmdtest::Json& j) {
                std::string all;
                for (const auto& t : cmdtest::textsOf(j))
                    all += t;
                return all.find("pending_corrections.dat.bad:") != std::string::npos && all.find("不见了") != std::string::npos;
            });
            ASSERT_TRUE(card) << everyWindowsTexts(*child);
            ASSERT_TRUE(tap(*child, "知道了"));
        }
        waitSignedIn(*child);
        quit(*child);
        EXPECT_TRUE(fs::exists(key)) << "the login made a key of its own";
        EXPECT_EQ(core::readFile(aside).value_or(""), saved) << "not a byte lost";
    }
    EXPECT_TRUE(web().corrections().empty());

    fs::rename(movedKey, key);
    fs::rename(aside, pendingPath());
    // The saved login went under the new key; without it the login is typed.
    fs::remove(home.path / ".simulTalk/billing_session.json");
    auto again = start();
    ASSERT_TRUE(again);
    waitSignedIn(*again);
    ASSERT_TRUE(until(*again, [&] { return web().corrections().size() == 1 && !fs::exists(pendingPath()); })) << again->log();
    quit(*again);
}

} // namespace
