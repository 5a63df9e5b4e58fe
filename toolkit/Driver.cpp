#include "toolkit/Driver.h"

#include <GLFW/glfw3.h>

#include <clocale>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "internal/core/Log.h"
#include "internal/core/Task.h"
#include "toolkit/DisplayConnection.h"
#include "toolkit/Log.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace toolkit {

namespace {

void onGlfwError(int code, const char* text)
{
    logError("GLFW error " + std::to_string(code), core::Error(text ? text : ""));
}

void hintsForGl21()
{
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
}

// Mesa's DRI driver keeps allocations for the life of the process in its own
// globals (its executable-memory heap among them) and never frees them; the
// GL library unloads the driver when GLFW closes the display, and what those
// globals held becomes a leak of an unloaded, nameless module. Pinned, the
// driver stays mapped until the process ends, as its allocations assume.
void keepGlDriverLoaded()
{
    std::vector<std::string> drivers;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so") || name.find("/libgallium") != std::string_view::npos)
                static_cast<std::vector<std::string>*>(out)->emplace_back(name);
            return 0;
        },
        &drivers);
    for (const auto& path : drivers)
        if (void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose(h);
}

} // namespace

Driver::Driver(core::Clock& clock, const core::Environment& env)
    : m_clock(clock)
    , m_display(makeGlfwDisplayInfo())
{
    if (auto s = env.find("TOOLKIT_SCALE")) {
        float v = std::strtof(s->c_str(), nullptr);
        if (v > 0.1f && v < 10)
            m_userScale = v;
    }
}

core::Result<std::unique_ptr<Driver>> Driver::create(core::Clock& clock, const core::Environment& env,
    std::filesystem::path cacheDir, std::function<void(const std::string& display)> displayLost,
    std::function<std::string(const std::string& display)> faultLine)
{
    // Committed text from input methods (XIM) needs the user's locale.
    if (const char* cur = std::setlocale(LC_CTYPE, nullptr); cur && std::string_view(cur) == "C")
        std::setlocale(LC_CTYPE, "");
    glfwSetErrorCallback(onGlfwError);
    std::unique_ptr<Driver> d(new Driver(clock, env));
    d->m_mainThread = std::this_thread::get_id();
    // Watched before the display opens: a server gone in the first moments
    // of a start ends it the application's way too.
    if (displayLost)
        d->setDisplayLostHandler(std::move(displayLost), std::move(faultLine));
    d->m_protocolErrors = std::make_unique<detail::ProtocolErrorLog>();
    if (!glfwInit())
        return core::fail("cannot start the window system (is DISPLAY set?)");
    // A hidden window whose context every window's context shares textures and
    // the shader program with; it outlives them all.
    glfwDefaultWindowHints();
    hintsForGl21();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // Borderless windows draw with this context on their own drawables, so
    // it takes their framebuffer configuration (the see-through one).
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    // Big enough for the warm-up to clear part of it, as paints do. GLX
    // starts on the display here.
    auto createRoot = [&] { d->m_root = glfwCreateWindow(2, 2, "toolkit", nullptr, nullptr); };
    if (d->m_connectionWatch)
        d->m_connectionWatch->whileGlxStarts(createRoot);
    else
        createRoot();
    if (!d->m_root)
        return core::fail("cannot create an OpenGL 2.1 context");
    keepGlDriverLoaded();
    d->m_subBufferCopy = detail::SubBufferCopy::probe();
    glfwMakeContextCurrent(d->m_root);
    glfwSwapInterval(0);
    glfwMakeContextCurrent(nullptr);
    if (!cacheDir.empty()) {
        d->m_painter.setProgramCache(cacheDir / "gl-programs");
        d->m_keyedPass.setProgramCache(cacheDir / "gl-keyed-pass");
    }
    // Compiling the programs takes a software renderer tens of milliseconds,
    // which the first paint would wait for; the application has its windows
    // to build meanwhile, without GL.
    d->m_glWarmUp = core::goNamed("gl_program_warm_up", [driver = d.get(), root = d->m_root, painter = &d->m_painter,
                                                         keyed = &d->m_keyedPass] {
        // Said however the body ends (a failure is caught around it).
        struct Done {
            Driver& d;
            ~Done()
            {
                std::lock_guard lk(d.m_warmUpMu);
                d.m_warmUpDone = true;
                d.m_warmUpCv.notify_all();
            }
        } done { *driver };
        glfwMakeContextCurrent(root);
        painter->prepare();
        // Compiled on the first transparent window's paint, it would stall
        // that frame: a program that is loaded skips the compiler's set-up.
        keyed->prepare();
        glfwMakeContextCurrent(nullptr);
    });
    detail::startMainQueue([driver = d.get()] { driver->wakeLoop(); });
    return d;
}

void Driver::awaitGlWarmUp()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_glWarmUp.joinable())
        return;
    bool ended = false;
    {
        // A warm-up that met the lost display never ends: the main thread
        // leaves instead of waiting for it.
        std::unique_lock lk(m_warmUpMu);
        m_warmUpCv.wait(lk, [&] { return m_warmUpDone || displayLost(); });
        ended = m_warmUpDone;
    }
    if (!ended) {
        leaveAfterDisplayLost();
        return;
    }
    m_glWarmUp.join();
    // Needs no GL: the first paint does not wait for the disk.
    std::vector<ProgramCache*> pending;
    for (ProgramCache* c : { &m_painter.programCache(), &m_keyedPass.programCache() })
        if (c->pending())
            pending.push_back(c);
    if (!pending.empty())
        m_programCacheWrite = core::goNamed("gl_program_cache_write", [pending] {
            for (ProgramCache* c : pending)
                if (auto r = c->write(); !r)
                    logError("cannot keep the compiled shader programs", r.error());
        });
}

Driver::~Driver()
{
    auto windows = m_windows;
    for (auto& w : windows)
        w->close();
    m_windows.clear();
    detail::stopMainQueue();
    m_connectionWatch.reset();
    awaitGlWarmUp();
    m_programCacheWrite.join();
    if (m_root) {
        glfwMakeContextCurrent(m_root);
        m_painter.releaseTextures();
        m_keyedPass.release();
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(m_root);
    }
    glfwTerminate();
}

GLFWwindow* Driver::lendRootWindow()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_rootLent || !m_root)
        return nullptr;
    m_rootLent = true;
    return m_root;
}

void Driver::takeBackRootWindow(GLFWwindow* root)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (root == m_root)
        glfwHideWindow(root);
}

std::shared_ptr<Window> Driver::makeWindow(std::string title, bool decorated)
{
    auto w = std::make_shared<Window>(*this, std::move(title), decorated);
    m_windows.push_back(w);
    return w;
}

std::shared_ptr<Window> Driver::newWindow(std::string title) { return makeWindow(std::move(title), true); }

std::shared_ptr<Window> Driver::CreateUndecoratedWindow(std::string title) { return makeWindow(std::move(title), false); }

void Driver::forget(Window* w)
{
    std::erase_if(m_windows, [&](const std::shared_ptr<Window>& x) { return x.get() == w; });
    if (m_scaleRef.get().first == w)
        m_scaleRef.set(nullptr, {});
}

void Driver::SetDecoratedScaleReference(Window* w)
{
    m_scaleRef.set(w, w ? w->canvas().minSize() : Size {});
    reloadDecoratedScales();
}

void Driver::reloadDecoratedScales()
{
    for (auto& w : m_windows) {
        if (!w->decorated() || !w->nativeReady())
            continue;
        // Each window on its own turn, so a slow one holds up no other and the
        // caller never waits.
        runOnMain([weak = std::weak_ptr<Window>(w)] {
            if (auto win = weak.lock(); win && !win->closed())
                win->reloadScale();
        });
    }
}

float Driver::fitScaleLimit(const Window& w, float s)
{
    if (!w.decorated())
        return s;
    auto [ref, minSize] = m_scaleRef.get();
    if (!ref || ref->closed() || !ref->nativeReady() || !w.nativeReady())
        return s;
    auto mon = w.monitor();
    if (!mon)
        return s;
    FrameExtents frame = m_display->frameExtents(ref->nativeHandle());
    float limit = fitScale(mon->workArea.width, mon->workArea.height, frame, minSize);
    return limit > 0 && s > limit ? limit : s;
}

void Driver::run()
{
    m_quit = false;
    while (!m_quit)
        step(true);
}

void Driver::quit()
{
    m_quit = true;
    wakeLoop();
}

void Driver::step(bool wait, bool forceFrame)
{
    auto now = m_clock.now();
    if (m_nextFrame == core::TimePoint {})
        m_nextFrame = now;
    if (wait && !forceFrame && m_nextFrame > now && !m_callsLeft)
        glfwWaitEventsTimeout(std::chrono::duration<double>(m_nextFrame - now).count());
    else
        glfwPollEvents();
    // Another thread's call met the loss of the display (the main thread's
    // own never comes back here).
    if (displayLost())
        leaveAfterDisplayLost();
    if (forceFrame) {
        detail::serveMainQueue();
    } else {
        // Queued calls run until the next frame is due, then the frame: a
        // burst of them (every window's options applied at once, each call
        // waiting for the X server) delays a frame by one call, not by all.
        const core::TimePoint due = m_nextFrame;
        detail::serveMainQueue([&] { return m_clock.now() >= due; });
    }
    m_callsLeft = detail::mainQueuePending();
    if (m_urgent.exchange(false, std::memory_order_acq_rel))
        runCallbacks(m_urgentCallbacks);
    now = m_clock.now();
    if (forceFrame || now >= m_nextFrame) {
        frame();
        m_nextFrame += kFramePeriod;
        // A forced frame runs ahead of the clock: the next one is a period
        // from now, never a period per forced frame into the future.
        if (m_nextFrame < now || forceFrame)
            m_nextFrame = now + kFramePeriod;
    }
}

void Driver::frame()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    ++m_frames;
    m_painter.textures().setNow(m_clock.now());
    runCallbacks(m_frameCallbacks);
    // A result that reached the queue while the callbacks ran (from a worker,
    // or posted by the frame's own tasks) is applied before this paint, not
    // after it: otherwise its window shows it a whole frame later than the
    // windows whose results came a moment earlier.
    if (m_urgent.exchange(false, std::memory_order_acq_rel))
        runCallbacks(m_urgentCallbacks);
    bool painted = false;
    auto windows = m_windows;
    std::vector<Window*> presents;
    for (auto& w : windows) {
        if (w->closed() || !w->nativeReady())
            continue;
        w->settleUserMove(m_clock.now());
        if (!w->visible())
            continue;
        w->layoutAndFit();
        if (w->needsPaint()) {
            if (w->paintAndDefer())
                presents.push_back(w.get());
            painted = true;
        }
    }
    // `windows` keeps every window alive until its present.
    for (auto* w : presents)
        w->presentDeferred();
    // Textures age by time, painted or not; an idle frame rarely has work.
    if (painted || m_painter.textures().hasWork()) {
        awaitGlWarmUp();
        glfwMakeContextCurrent(m_root);
        m_painter.textures().endFrame();
    }
}

void Driver::runCallbacks(const core::CallbackList<>& callbacks)
{
    callbacks.each([](const std::function<void()>& fn) {
        auto failure = core::runCatching(fn);
        if (!failure.empty())
            core::logf("toolkit: frame callback failed: %s", failure);
    });
}

core::Subscription Driver::addUrgentCallback(std::function<void()> fn)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    return m_urgentCallbacks.add(std::move(fn));
}

void Driver::requestUrgent()
{
    if (!m_urgent.exchange(true, std::memory_order_acq_rel))
        wakeLoop();
}

void Driver::wakeLoop()
{
    // A display that is gone takes no more requests; the loop notices the
    // loss by itself.
    if (!displayLost())
        glfwPostEmptyEvent();
}

void Driver::setDisplayLostHandler(std::function<void(const std::string& display)> fn,
    std::function<std::string(const std::string& display)> faultLine)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_displayLostHandler = std::move(fn);
    if (m_displayLostHandler && !m_connectionWatch)
        m_connectionWatch = std::make_unique<detail::DisplayConnectionWatch>(&Driver::onDisplayLost, this, faultLine);
    else if (!m_displayLostHandler)
        m_connectionWatch.reset();
}

void Driver::onDisplayLost(void* driver)
{
    auto* d = static_cast<Driver*>(driver);
    {
        std::lock_guard lk(d->m_warmUpMu);
        d->m_displayLost.store(true, std::memory_order_release);
    }
    d->m_warmUpCv.notify_all();
    if (std::this_thread::get_id() != d->m_mainThread) {
        // Coming back would have this thread use the broken connection
        // again; it waits here until the main thread ends the process, and
        // first lets go of the display lock so that the main thread's own
        // calls do not wait for it. The main thread's loop sees the loss at
        // its next turn (its wait on the connection ends at once).
        detail::DisplayConnectionWatch::releaseDisplayLock();
        for (;;)
            ::pause();
    }
    d->leaveAfterDisplayLost();
}

void Driver::leaveAfterDisplayLost()
{
    // A window-system call made while the handler runs meets the loss again:
    // that call fails, and the handler goes on.
    if (m_leaving)
        return;
    m_leaving = true;
    // No queued window call can run any more, and no thread may wait for one.
    detail::abandonMainQueue();
    const std::string name = m_connectionWatch ? m_connectionWatch->displayName() : std::string();
    if (m_displayLostHandler)
        m_displayLostHandler(name);
    core::logf("toolkit: the connection to the display %s is lost", name);
    ::_exit(1);
}

core::Subscription Driver::addFrameCallback(std::function<void()> fn) { return m_frameCallbacks.add(std::move(fn)); }

std::string Driver::clipboardText() const
{
    const char* s = glfwGetClipboardString(m_root);
    return s ? s : "";
}

void Driver::setClipboardText(const std::string& text) { glfwSetClipboardString(m_root, text.c_str()); }

} // namespace toolkit
