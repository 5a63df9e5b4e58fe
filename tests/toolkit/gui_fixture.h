/*
 * Puts a test's content into a window of the application held by the shared TestDriver, runs
 * frames so it is painted, and closes the window on destruction.
 */
#pragma once

#include <gtest/gtest.h>

#include "tests/toolkit/same_rgb.h"
#include "toolkit/Application.h"
#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "toolkit/testing/TestDriver.h"

namespace gui {

using namespace toolkit;

// A window with a black, edge-to-edge background and `content` on top,
// shown and painted.
struct TestWindow {
    std::shared_ptr<Window> window;
    std::shared_ptr<Container> root;

    TestWindow(Size size, std::vector<ObjectPtr> content, bool decorated = true)
    {
        auto& d = test::TestDriver::instance();
        window = decorated ? d.app().newWindow("test") : d.app().CreateUndecoratedWindow("test");
        std::vector<ObjectPtr> objs { std::make_shared<Rectangle>(Color { 0, 0, 0, 255 }) };
        for (auto& o : content)
            objs.push_back(o);
        // Passed without a move, since objs.front() is still needed below: the background must
        // stay first in the list to be the object resized to the window's size.
        root = std::make_shared<Container>(nullptr, objs);
        window->setPadded(false);
        window->setContent(root);
        window->resize(size);
        window->show();
        d.runFrames(2);
        objs.front()->resize(size);
    }
    ~TestWindow()
    {
        // A test may already have closed the window itself.
        if (!window->closed())
            window->close();
    }
    RgbaImage capture() { return test::TestDriver::instance().capture(*window); }
};

} // namespace gui
