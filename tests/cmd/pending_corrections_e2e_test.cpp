// Corrections that could not be delivered wait in the protected pending file:
// while the service refuses them they stay there across a quit, and the next
// start that reaches the service delivers them and removes the file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

} // namespace
