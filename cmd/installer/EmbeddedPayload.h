#pragma once

#include "internal/installation/Payload.h"

namespace installer {

// The archive the program file carries (empty in a build without one).
installation::PayloadBytes embeddedPayload();

} // namespace installer
