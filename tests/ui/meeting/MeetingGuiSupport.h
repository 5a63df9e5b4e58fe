#pragma once

#include "toolkit/testing/TestDriver.h"

// What the meeting room's window tests share, written once: they build in
// one unity batch.
namespace meetingtest {

inline toolkit::test::TestDriver& driver() { return toolkit::test::TestDriver::instance(); }

} // namespace meetingtest
