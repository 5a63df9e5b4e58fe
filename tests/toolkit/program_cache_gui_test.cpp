// Shader programs kept between runs: a start after one that compiled loads
// the driver's binaries, draws the same with them, and anything that does not
// fit this driver and these sources is compiled again.
#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "internal/core/Files.h"
#include "toolkit/gl/GL.h"
#include "toolkit/gl/Painter.h"
#include "toolkit/gl/ProgramCache.h"
#include "toolkit/gl/Shader.h"

using namespace gui;

namespace {

namespace fs = std::filesystem;

// The position passes through as clip coordinates, so a quad from -1 to 1 covers the whole
// viewport whatever its size.
const char* kVertex = R"(#version 120
attribute vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }
)";

const char* kFill = R"(#version 120
uniform vec4 u_fill;
void main() { gl_FragColor = u_fill; }
)";

// Takes the same uniform as kFill but puts out half of it, so the two programs draw different
// pixels and a mix-up of their binaries shows.
const char* kHalfFill = R"(#version 120
uniform vec4 u_fill;
void main() { gl_FragColor = u_fill * 0.5; }
)";

// Two programs with one vertex shader, both with `a_pos` at location 0, which drawn() relies on.
// Passing another `second` changes just one fragment source, enough to make a kept file belong to
// other sources.
std::vector<ProgramSource> sources(const char* second = kHalfFill)
{
    return {
        { kVertex, kFill, { { 0, "a_pos" } }, "fill" },
        { kVertex, second, { { 0, "a_pos" } }, "half fill" },
    };
}

// The tests draw on the shared root context, which the toolkit's windows
// only use on this thread and between frames.
class ProgramCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        // Every GL call in the tests needs a current context on this thread, and so does the check
        // for program binaries that follows.
        glfwMakeContextCurrent(test::TestDriver::instance().driver().shareContext());
        ASSERT_TRUE(ProgramCache(file).usable()) << "the test's driver gives no program binaries";
    }
    void TearDown() override
    {
        // Leaves no context current on the thread, so nothing after the test draws on the shared
        // one by accident.
        glfwMakeContextCurrent(nullptr);
        std::error_code ec;
        // The error_code overload does not throw, so a folder that was never made does not fail
        // the teardown.
        fs::remove_all(dir, ec);
    }

    // Links the sources in order and hands keep() two parallel lists, ids[i] being the program of
    // src[i]. The programs stay the caller's to delete, and nothing reaches the disk until
    // write().
    std::vector<unsigned> compileAndKeep(ProgramCache& cache, const std::vector<ProgramSource>& src)
    {
        std::vector<unsigned> ids;
        for (const auto& s : src)
            ids.push_back(linkProgram(s, true));
        cache.keep(src, ids);
        return ids;
    }

    // The pixel a program draws with `u_fill` over the root's first pixel.
    static std::array<uint8_t, 4> drawn(unsigned program)
    {
        // With the scissor test and blending off over a cleared target, the pixel read back is the
        // shader's output alone.
        glViewport(0, 0, 2, 2);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        // For this colour an 8-bit target with alpha reads about 255, 128, 64, 255 from kFill and
        // half of each from kHalfFill.
        glUniform4f(glGetUniformLocation(program, "u_fill"), 1, 0.5f, 0.25f, 1);
        // The vertices are read from client memory at the draw call, so the array must live until
        // glDrawArrays. The order suits a strip: two triangles that share the diagonal.
        const float quad[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
        std::array<uint8_t, 4> px {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

    static bool linked(unsigned program)
    {
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        return ok != 0;
    }

    // The process id keeps runs at the same time apart. `dir` has to be declared before `file`, as
    // members are initialised in that order and `file` is built from it.
    const fs::path dir = fs::temp_directory_path() / ("program-cache-test-" + std::to_string(::getpid()));
    // Nothing in the tests makes the `app` folder, so a successful write() also shows that missing
    // parent folders are created.
    const fs::path file = dir / "app" / "gl-programs";
};

} // namespace

// The compiled programs are kept alive until the end so that each loaded one can be drawn beside
// its counterpart.
TEST_F(ProgramCacheTest, ALaterStartLoadsWhatTheFirstCompiledAndDrawsTheSame)
{
    const auto src = sources();
    ProgramCache first(file);
    EXPECT_FALSE(first.load(src)) << "no file yet";
    const auto compiled = compileAndKeep(first, src);
    ASSERT_TRUE(first.pending());
    ASSERT_TRUE(first.write());
    EXPECT_FALSE(first.pending());
    EXPECT_TRUE(fs::is_regular_file(file));

    // A second object on the same path stands for the next start: the two share nothing but the
    // file.
    ProgramCache later(file);
    auto loaded = later.load(src);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_TRUE(linked((*loaded)[i]));
        EXPECT_EQ(drawn((*loaded)[i]), drawn(compiled[i])) << src[i].what;
    }
    // Without this, a cache that returned one program twice could pass whenever the compiled pair
    // drew alike.
    EXPECT_NE(drawn((*loaded)[0]), drawn((*loaded)[1])) << "each binary is its own program";
    EXPECT_FALSE(later.pending()) << "nothing new to write";
    for (unsigned p : compiled)
        glDeleteProgram(p);
    for (unsigned p : *loaded)
        glDeleteProgram(p);
}

// Writes one good file, then derives each bad one from its bytes, so that a case differs from a
// loadable file in one respect.
TEST_F(ProgramCacheTest, AFileThatDoesNotFitIsCompiledAgain)
{
    const auto src = sources();
    ProgramCache cache(file);
    for (unsigned p : compileAndKeep(cache, src))
        glDeleteProgram(p);
    ASSERT_TRUE(cache.write());
    std::string good;
    {
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The damage below counts back 100 bytes from the end in unsigned arithmetic, so a shorter
    // file would wrap the index.
    ASSERT_GT(good.size(), 200u);

    // Changed sources: the same file is another program's.
    EXPECT_FALSE(ProgramCache(file).load(sources(kFill)));

    // Inverts 60 bytes near the end and leaves the length and the leading lines as they were, so
    // the file still looks whole.
    std::string damagedBinary = good;
    for (size_t i = good.size() - 100; i < good.size() - 40; ++i)
        damagedBinary[i] = char(~damagedBinary[i]);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The format case swaps the first line and keeps the rest. For the program count, the inner
    // find gives the end of line one and the outer the end of line two; what follows is replaced
    // by a word.
    const Case cases[] = {
        { "empty", "" },
        { "cut short", good.substr(0, good.size() / 2) },
        { "one byte more", good + "x" },
        { "another format's", "simultalk gl programs 2\n" + good.substr(good.find('\n') + 1) },
        { "not a number of programs", good.substr(0, good.find('\n', good.find('\n') + 1) + 1) + "two\n" },
        { "a binary the driver refuses", damagedBinary },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(core::writeFileAtomic(file, c.bytes));
        ProgramCache damaged(file);
        EXPECT_FALSE(damaged.load(src)) << c.what;
        // glGetError clears the flag it returns, so an error raised by a refused binary must be
        // taken up inside load().
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what << ": no error left for the next caller";
    }
    fs::remove(file);
    EXPECT_FALSE(ProgramCache(file).load(src)) << "missing";
    EXPECT_FALSE(ProgramCache().load(src)) << "no file at all";
}

// The cache must be set before prepare(), which either loads the programs or compiles them;
// pending() tells which of the two happened.
TEST_F(ProgramCacheTest, APainterCompilesOnceAndLoadsOnItsNextStart)
{
    {
        Painter first;
        first.setProgramCache(file);
        first.prepare();
        EXPECT_TRUE(first.programCache().pending()) << "compiled: its binaries wait to be written";
        ASSERT_TRUE(first.programCache().write());
        first.releaseTextures();
    }
    Painter next;
    next.setProgramCache(file);
    next.prepare();
    EXPECT_FALSE(next.programCache().pending()) << "loaded: nothing to write";
    next.releaseTextures();
}
