#include "toolkit/testing/TestDriver.h"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>

#include "internal/core/Utf8.h"
#include "toolkit/Text.h"
#include "toolkit/gl/GL.h"
#include "toolkit/image/Decode.h"
#include "toolkit/widget/Label.h"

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

TestDriver::TestDriver()
{
    // Preferences of test runs never touch the user's own.
    auto dir = std::filesystem::temp_directory_path() / ("toolkit-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    m_app = MUST(Application::create("com.simultalk.test"));
}

void TestDriver::runFrames(int n)
{
    for (int i = 0; i < n; ++i)
        driver().step(false, true);
}

bool TestDriver::runUntil(const std::function<bool()>& done, int maxFrames)
{
    for (int i = 0; i < maxFrames; ++i) {
        if (done())
            return true;
        runFrames(1);
    }
    return done();
}

void TestDriver::tap(Window& w, Position p)
{
    w.canvas().pointerMoved(p);
    w.canvas().pointerPressed(p, 0);
    w.canvas().pointerReleased(p, 0);
}

void TestDriver::tap(const ObjectPtr& o)
{
    auto c = o->canvas();
    if (!c || !c->window())
        return;
    Position p = o->absolutePosition() + Position { o->size().width / 2, o->size().height / 2 };
    tap(*c->window(), p);
}

void TestDriver::tapSecondary(const ObjectPtr& o)
{
    auto c = o->canvas();
    if (!c)
        return;
    Position p = o->absolutePosition() + Position { o->size().width / 2, o->size().height / 2 };
    c->pointerMoved(p);
    c->pointerPressed(p, 1);
    c->pointerReleased(p, 1);
}

void TestDriver::hover(Window& w, Position p) { w.canvas().pointerMoved(p); }

void TestDriver::drag(Window& w, Position from, Position to, int steps)
{
    auto& c = w.canvas();
    c.pointerMoved(from);
    c.pointerPressed(from, 0);
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) / float(steps);
        c.pointerMoved({ from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
    }
    c.pointerReleased(to, 0);
}

void TestDriver::scroll(Window& w, Position p, Position delta) { w.canvas().scrolled(p, delta); }

void TestDriver::pressKey(Window& w, KeyEvent key) { w.canvas().keyPressed(key); }

void TestDriver::typeText(Window& w, std::string_view utf8)
{
    for (char32_t c : core::utf8::runes(utf8))
        w.canvas().textTyped(c);
}

ObjectPtr TestDriver::findByText(Window& w, std::string_view text)
{
    ObjectPtr found;
    w.canvas().walk([&](const ObjectPtr& o, Position) {
        if (found)
            return;
        if (auto t = std::dynamic_pointer_cast<Text>(o); t && t->text == text)
            found = o;
        else if (auto l = std::dynamic_pointer_cast<Label>(o); l && l->text() == text)
            found = o;
    });
    return found;
}

RgbaImage TestDriver::capture(Window& w)
{
    if (!w.nativeReady())
        return {};
    w.canvas().setNeedsLayout();
    w.layoutAndFit();
    w.paint(false);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(w.nativeHandle(), &fw, &fh);
    RgbaImage img(fw, fh);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    std::vector<uint8_t> raw(img.pixels.size());
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // GL rows run bottom to top.
    for (int y = 0; y < fh; ++y)
        std::copy_n(raw.data() + size_t(fh - 1 - y) * fw * 4, size_t(fw) * 4, img.pixels.data() + size_t(y) * fw * 4);
    glfwSwapBuffers(w.nativeHandle());
    return img;
}

core::Result<> TestDriver::capturePng(Window& w, const std::string& path) { return writePng(capture(w), path); }

} // namespace toolkit::test
