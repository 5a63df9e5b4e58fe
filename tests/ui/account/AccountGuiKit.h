#pragma once

#include "tests/ui/account/AccountKit.h"
#include "toolkit/testing/TestDriver.h"

// The process's test driver, and the UI context it puts on this thread, made
// before the kit's context. The context's scope on the thread restores what
// was there before it when it ends: made first, it would take the driver's UI
// context off the thread with it at the end of the first case.
struct DriverBeforeKit {
    DriverBeforeKit()
    {
        if (toolkit::test::haveDisplay())
            (void)toolkit::test::TestDriver::instance();
    }
};

// A gui case on the account side: the driver first, then the kit.
struct AccountGuiKit : DriverBeforeKit, AccountKit { };
