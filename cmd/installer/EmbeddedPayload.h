#pragma once

#include "internal/install/Payload.h"

namespace installer {

// The archive the program file carries (empty in a build without one).
install::PayloadBytes embeddedPayload();

} // namespace installer
