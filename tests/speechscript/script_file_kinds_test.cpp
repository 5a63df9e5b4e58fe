// What stands in a script's place decides whether it is read: a regular
// file, or a link to one, is read; a FIFO, a device or a folder, or a link to
// one of them, is refused at once, unopened, whichever reader (text, Markdown
// or Word) the name picks; a missing file or a link to nothing is told as
// missing. No reading may wait on what stands there: a FIFO nobody writes to
// would hold an open for ever (the hang guard fails such a case).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "internal/core/Context.h"
#include "internal/core/Files.h"
#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/TableScript.h"
#include "tests/speechscript/DocxFixture.h"

namespace speechscript {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

enum class Expect { Reads, Refused, Missing };

struct Kind {
    const char* name;
    Expect expect;
    // Makes what stands at `at`; `regular` is a readable script of the
    // same reader, `dir` the test's folder. False: not possible here.
    std::function<bool(const fs::path& at, const fs::path& regular, const fs::path& dir)> make;
};

bool makeFifo(const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }

// A character device of its own (the null device's numbers), where the
// system lets this user make one.
bool makeDevice(const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all {
        { "regular", Expect::Reads, [](auto& at, auto& regular, auto&) { return fs::copy_file(regular, at); } },
        { "fifo", Expect::Refused, [](auto& at, auto&, auto&) { return makeFifo(at); } },
        { "device", Expect::Refused, [](auto& at, auto&, auto&) { return makeDevice(at); } },
        { "folder", Expect::Refused, [](auto& at, auto&, auto&) { return fs::create_directory(at); } },
        { "link_to_regular", Expect::Reads,
            [](auto& at, auto& regular, auto&) {
                fs::create_symlink(regular, at);
                return true;
            } },
        { "link_to_fifo", Expect::Refused,
            [](auto& at, auto&, auto& dir) {
                if (!makeFifo(dir / "behind.fifo"))
                    return false;
                fs::create_symlink(dir / "behind.fifo", at);
                return true;
            } },
        { "link_to_device", Expect::Refused,
            [](auto& at, auto&, auto&) {
                fs::create_symlink("/dev/zero", at);
                return true;
            } },
        { "link_to_folder", Expect::Refused,
            [](auto& at, auto&, auto& dir) {
                fs::create_directory(dir / "behind.folder");
                fs::create_symlink(dir / "behind.folder", at);
                return true;
            } },
        { "missing", Expect::Missing, [](auto&, auto&, auto&) { return true; } },
        { "link_to_nothing", Expect::Missing,
            [](auto& at, auto&, auto& dir) {
                fs::create_symlink(dir / "nowhere", at);
                return true;
            } },
    };
    return all;
}

// Runs `read` with a hang guard; a FIFO's open that waits for a writer is
// let go by opening its other end, and fails the case.
template<class Read>
auto guarded(const fs::path& at, Read read) -> decltype(read())
{
    auto running = std::async(std::launch::async, read);
    if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << at << ": the reading waited on what stands there";
        int fd = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return running.get();
}

struct Reader {
    const char* extension;
    // The reader's own script, for the regular cases.
    void (*write)(const fs::path&);
};

TEST(ScriptFileKinds, OnlyARegularFileOrALinkToOneIsReadAndNothingWaits)
{
    const Reader readers[] = {
        { ".txt", [](const fs::path& p) { fixtures::writeBytes(p, "大家好，欢迎参加今天的会议。\nGood morning.\n"); } },
        { ".md", [](const fs::path& p) { fixtures::writeBytes(p, "| 中文 | 英语 |\n| --- | --- |\n| 大家好。 | Hello. |\n"); } },
        { ".docx",
            [](const fs::path& p) {
                fixtures::writeDocx(p, fixtures::wordDocument("<w:p><w:r><w:t>大家好。</w:t></w:r></w:p>"));
            } },
    };
    for (const auto& reader : readers) {
        TempDir dir;
        const fs::path regular = dir.path(std::string("script") + reader.extension);
        reader.write(regular);
        for (const auto& kind : kinds()) {
            SCOPED_TRACE(std::string(kind.name) + reader.extension);
            const fs::path at = dir.path(std::string(kind.name) + reader.extension);
            if (!kind.make(at, regular, dir.path(""))) {
                ASSERT_STREQ(kind.name, "device") << "only a device may be beyond this user";
                continue;
            }
            auto blocks = guarded(at, [&] { return readScriptBlocks(at.string()); });
            auto docx = guarded(at, [&] { return ParseDocx(at.string()); });
            switch (kind.expect) {
            case Expect::Reads:
                ASSERT_TRUE(blocks) << blocks.error().message();
                EXPECT_FALSE(blocks->empty());
                ASSERT_TRUE(docx) << docx.error().message();
                EXPECT_FALSE(docx->Units.empty());
                break;
            case Expect::Refused:
                ASSERT_FALSE(blocks);
                ASSERT_FALSE(docx);
                for (const core::Error& err : { blocks.error(), docx.error() }) {
                    EXPECT_NE(err.message().find("not a regular file"), std::string::npos) << err.message();
                    EXPECT_FALSE(err.is(core::ErrNotExist));
                }
                break;
            case Expect::Missing:
                ASSERT_FALSE(blocks);
                ASSERT_FALSE(docx);
                EXPECT_TRUE(blocks.error().is(core::ErrNotExist)) << blocks.error().message();
                EXPECT_TRUE(docx.error().is(core::ErrNotExist)) << docx.error().message();
                break;
            }
        }
    }
}

} // namespace
} // namespace speechscript
