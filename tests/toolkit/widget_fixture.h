#pragma once

#include <gtest/gtest.h>

#include "tests/toolkit/same_rgb.h"
#include "toolkit/Application.h"
#include "toolkit/Layouts.h"
#include "toolkit/testing/TestDriver.h"

namespace gui {

using namespace toolkit;

// A window whose whole content is `content`, laid out by the toolkit (not
// padded) at `size`, shown and with two frames run.
struct WidgetWindow {
    std::shared_ptr<Window> window;

    explicit WidgetWindow(ObjectPtr content, Size size = { 400, 300 })
    {
        auto& d = test::TestDriver::instance();
        window = d.app().newWindow("widgets");
        window->setPadded(false);
        window->setContent(std::move(content));
        window->resize(size);
        window->show();
        d.runFrames(2);
    }
    ~WidgetWindow()
    {
        if (!window->closed())
            window->close();
    }
    test::TestDriver& driver() { return test::TestDriver::instance(); }
    void frames(int n = 1) { driver().runFrames(n); }
    Canvas& canvas() { return window->canvas(); }
};

} // namespace gui
