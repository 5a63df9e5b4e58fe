// The transaction that writes an installation folder, as a model: a run
// generated from a seed (files replaced and added, folders made, empty files
// set aside where a folder goes) is killed at a point picked by the seed,
// the recovery after it is killed too half the time, and the next recovery
// must leave the whole old tree or the whole new one, never a mix and never
// a leftover.
#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/installation/InstallTree.h"
#include "tests/installation/TestFolders.h"

namespace {

namespace fs = std::filesystem;

struct Step {
    bool folder = false;
    std::string relative;
    std::string content;
    unsigned mode = 0644;
};

struct Plan {
    std::vector<std::pair<std::string, std::string>> oldFiles; // path, content
    std::vector<Step> steps;
};

// An installation and the run over it, from `seed`.
Plan planFor(unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::vector<std::string> folders = { "", "assets", "assets/fonts", "configs", "tools/deep/er" };
    Plan plan;
    std::vector<std::string> old;
    const std::size_t oldCount = 3 + pick(10);
    for (std::size_t i = 0; i < oldCount; ++i) {
        const std::string& in = folders[pick(folders.size())];
        old.push_back((in.empty() ? "" : in + "/") + "old" + std::to_string(i));
        plan.oldFiles.emplace_back(old.back(), "old content " + std::to_string(i));
    }
    // Empty files where the run needs a folder: at the top and one down.
    std::vector<std::string> blocked;
    for (const char* at : { "blocked", "assets/blocked" })
        if (pick(2) == 0) {
            plan.oldFiles.emplace_back(at, "");
            blocked.emplace_back(at);
        }

    const std::size_t steps = 2 + pick(12);
    for (std::size_t i = 0; i < steps; ++i) {
        Step s;
        s.mode = pick(2) == 0 ? 0644 : 0755;
        s.content = "new content " + std::to_string(i) + " of seed " + std::to_string(seed);
        switch (pick(5)) {
        case 0: // an old file replaced
            s.relative = old[pick(old.size())];
            break;
        case 1: // a new file in a folder that is there
            s.relative = folders[1 + pick(folders.size() - 1)] + "/new" + std::to_string(i);
            break;
        case 2: // a new file in new folders
            s.relative = "added" + std::to_string(pick(3)) + "/sub/new" + std::to_string(i);
            break;
        case 3: // where an empty file stands in the way, or a folder of its own
            if (!blocked.empty())
                s.relative = blocked[pick(blocked.size())] + "/new" + std::to_string(i);
            else
                s.relative = "made" + std::to_string(i) + "/new" + std::to_string(i);
            break;
        default: // an empty new folder
            s.folder = true;
            s.relative = (pick(2) == 0 && !blocked.empty() ? blocked[pick(blocked.size())] : "empty")
                + "/folder" + std::to_string(i);
            break;
        }
        bool twice = false;
        for (const auto& earlier : plan.steps)
            twice = twice || earlier.relative == s.relative;
        if (!twice)
            plan.steps.push_back(std::move(s));
    }
    // The main program goes in place last.
    plan.steps.push_back({ false, "main", "new main of seed " + std::to_string(seed), 0755 });
    plan.oldFiles.emplace_back("main", "old main");
    return plan;
}

void makeOld(const fs::path& root, const Plan& plan)
{
    fs::create_directories(root);
    for (const auto& [path, content] : plan.oldFiles)
        writeText(root / path, content);
}

// The whole run, as the installer makes it.
core::Result<> run(const fs::path& root, const Plan& plan, installation::FaultPoint fault)
{
    auto tree = TRY(installation::InstallTree::open(root, std::move(fault)));
    for (const auto& s : plan.steps) {
        if (s.folder) {
            TRY(tree.setAsideEmptyFilesOnTheWay(s.relative));
            TRY(tree.makeFolder(s.relative));
            continue;
        }
        const auto slash = s.relative.rfind('/');
        TRY(tree.setAsideEmptyFilesOnTheWay(slash == std::string::npos ? "" : s.relative.substr(0, slash)));
        TRY(tree.stageContent(s.relative, s.mode, [content = s.content](int out) -> core::Result<> {
            if (::write(out, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
                return core::fail("short write");
            return {};
        }));
    }
    TRY(tree.apply());
    tree.commit();
    return {};
}

// Runs `work` in a child process that is killed by SIGKILL when `fault` is
// met; true when it was.
template<class Work>
bool killedAt(const std::pair<std::string, int>& fault, Work work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        work([&fault](std::string_view point, int count) {
            if (point == fault.first && count == fault.second)
                ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A temporary folder in memory where there is one: the model is about
// names and order, and there every flush to disk costs nothing.
struct ShmFolder {
    fs::path path;
    ShmFolder()
    {
        std::string tmpl = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string())
            + "/install-tree-XXXXXX";
        path = ::mkdtemp(tmpl.data());
    }
    ~ShmFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    ShmFolder(const ShmFolder&) = delete;
    ShmFolder& operator=(const ShmFolder&) = delete;
};

TEST(InstallTreeModel, AKillAnywhereEndsInTheWholeOldOrTheWholeNewTree)
{
    constexpr unsigned seeds = 30;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Plan plan = planFor(seed);
        ShmFolder t;
        const fs::path root = t.path / "install";

        // The whole run, and every point it passes.
        makeOld(root, plan);
        const auto oldTree = treeOf(root);
        std::vector<std::pair<std::string, int>> points;
        auto whole = run(root, plan, [&](std::string_view p, int c) { points.emplace_back(p, c); });
        ASSERT_TRUE(whole) << whole.error().message();
        const auto newTree = treeOf(root);
        ASSERT_NE(newTree, oldTree);
        int files = 0;
        for (const auto& s : plan.steps)
            files += !s.folder;
        std::size_t allInPlace = 0;
        while (allInPlace < points.size() && points[allInPlace] != std::pair<std::string, int>("replaced", files))
            ++allInPlace;
        ASSERT_LT(allInPlace, points.size());

        // The run again over the old tree, killed at a point of the seed's.
        std::mt19937 rng(seed * 7919u);
        const std::size_t at = rng() % points.size();
        const bool updated = at >= allInPlace;
        SCOPED_TRACE("killed at " + points[at].first + ":" + std::to_string(points[at].second));
        fs::remove_all(root);
        makeOld(root, plan);
        ASSERT_TRUE(killedAt(points[at], [&](installation::FaultPoint f) { (void)run(root, plan, std::move(f)); }));

        // Half the time the recovery is killed too, part-way.
        if (rng() % 2 == 0) {
            const std::pair<std::string, int> recoveryPoint(updated ? "cleaned" : "restored",
                1 + static_cast<int>(rng() % static_cast<unsigned>(files)));
            SCOPED_TRACE("recovery killed at " + recoveryPoint.first + ":" + std::to_string(recoveryPoint.second));
            ASSERT_TRUE(killedAt(recoveryPoint, [&](installation::FaultPoint f) {
                auto found = installation::takeUnfinishedUpdate(root);
                if (found && std::holds_alternative<installation::UnfinishedUpdate>(*found))
                    std::get<installation::UnfinishedUpdate>(std::move(*found)).recover(std::move(f));
            }));
        }

        auto recovered = installation::recoverInstall(root);
        ASSERT_TRUE(recovered) << recovered.error().message();
        EXPECT_EQ(recovered->outcome, updated ? installation::Recovery::Finished : installation::Recovery::RolledBack);
        EXPECT_EQ(treeOf(root), updated ? newTree : oldTree);
        EXPECT_EQ(installation::recoverInstall(root)->outcome, installation::Recovery::Nothing);
    }
}

} // namespace
