#include "toolkit/testing/TestDriver.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "internal/core/Files.h"

namespace toolkit::test {

bool haveDisplay()
{
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

TestDriver& TestDriver::instance()
{
    // Never destroyed: tearing GLFW down at exit unloads the GL driver, whose
    // process-lifetime allocations would then show up as leaks.
    static TestDriver* d = new TestDriver();
    return *d;
}

namespace {

std::unique_ptr<Application> makeTestApplication()
{
    // Preferences and caches of test runs never touch the user's own.
    auto dir = std::filesystem::temp_directory_path() / ("toolkit-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Caches beside the test program, in the build folder: its processes
    // share them, as one user's starts of a program do.
    auto programDir = core::programDir();
    const auto cache = programDir ? *programDir / "test-cache" : dir / "cache";
    // The test program's entry: its environment, with config and cache
    // folders of its own.
    auto env = core::Environment::fromProcess()
                   .with("XDG_CONFIG_HOME", dir.string())
                   .with("XDG_CACHE_HOME", cache.string());
    return MUST(Application::create("com.simultalk.test", core::Clock::steady(), std::move(env)));
}

} // namespace

TestDriver::TestDriver()
    : TestDriver(makeTestApplication())
{
}

TestDriver::TestDriver(std::unique_ptr<Application> app)
    : AppProbe(*app)
    , m_owned(std::move(app))
{
    // The shared driver is never torn down, so nothing would wait for the
    // program warm-up: a test that ends before its first paint would leave
    // it compiling while the GL driver is unloaded at exit.
    driver().awaitGlWarmUp();
}

} // namespace toolkit::test
