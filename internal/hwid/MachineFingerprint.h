#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "internal/core/Result.h"
#include "internal/platform/DataProtector.h"

namespace hwid {

// The device fingerprint sent at login and registration: the SHA-256 of the
// machine id (64 lower-case hex digits). An error when no machine id can be
// read; callers then send an empty fingerprint.
core::Result<std::string> MachineFingerprint(
    const std::vector<std::filesystem::path>& machineIdPaths = platform::defaultMachineIdPaths());

} // namespace hwid
