// The real program's start-up as the operator waits for it, measured from
// outside: from the child's start to the console's first buffer swap, which
// the control channel reports on the steady clock this process reads too.
// The figure is reported (test property "start_to_first_frame_ms"), never
// asserted; the case checks that the swap times the channel reports belong to
// this run and move forward with the console's paints. A second case starts
// the program twice: the second start loads the shader programs the first
// compiled.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"

using cmdtest::Json;
using cmdtest::windowIn;

namespace {

double steadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class StartupProbeE2E : public cmdtest::FakeServicesFixture { };

TEST_F(StartupProbeE2E, ConsoleFirstFrameIsReportedFromTheChildsStart)
{
    const double started = steadyMs();
    auto child = start();
    ASSERT_TRUE(child);
    auto console = waitFirstFrame(*child);
    ASSERT_TRUE(console);
    const double firstSwap = (*console)["first_swap_ms"].get<double>();
    EXPECT_GE(firstSwap, started);
    EXPECT_GE((*console)["last_swap_ms"].get<double>(), firstSwap);
    EXPECT_GE((*console)["paints"].get<std::uint64_t>(), 1u);
    const double startup = firstSwap - started;
    RecordProperty("start_to_first_frame_ms", std::to_string(startup));
    std::cout << "start_to_first_frame_ms=" << startup << "\n";

    // Later paints move the last swap on, never the first.
    waitSignedIn(*child);
    auto later = child->request({ { "cmd", "windows" } });
    ASSERT_TRUE(later);
    auto again = windowIn(*later, cmdtest::consoleTitle);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["first_swap_ms"].get<double>(), firstSwap);
    EXPECT_GE((*again)["last_swap_ms"].get<double>(), (*console)["last_swap_ms"].get<double>());
    quit(*child);
}

// The first start compiles the shader programs and keeps them in the user's
// cache folder; the next start loads them from there and writes nothing.
TEST_F(StartupProbeE2E, TheNextStartLoadsTheShaderProgramsTheFirstKept)
{
    const auto folder = home.path / ".cache" / "com.simultalk";
    const std::filesystem::path kept[] = { folder / "gl-programs", folder / "gl-keyed-pass" };
    auto firstFrame = [&] {
        auto child = start();
        ASSERT_TRUE(child);
        ASSERT_TRUE(waitFirstFrame(*child));
        quit(*child);
    };
    auto contents = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_FALSE(std::filesystem::exists(folder));
    firstFrame();
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> first;
    for (const auto& file : kept) {
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file << ": the first start keeps its programs";
        first.emplace_back(std::filesystem::last_write_time(file), contents(file));
        EXPECT_GT(first.back().second.size(), 500u) << file;
    }

    firstFrame();
    for (size_t i = 0; i < std::size(kept); ++i) {
        EXPECT_EQ(std::filesystem::last_write_time(kept[i]), first[i].first)
            << kept[i] << ": the next start loaded them, nothing was written again";
        EXPECT_EQ(contents(kept[i]), first[i].second) << kept[i];
    }
}

} // namespace
