/*
 * Hashes the machine id into the fingerprint; a failed read returns early, before anything is
 * hashed.
 */
#include "internal/hwid/MachineFingerprint.h"

#include "internal/core/Sha256.h"

namespace hwid {

core::Result<std::string> MachineFingerprint(const std::vector<std::filesystem::path>& machineIdPaths)
{
    std::string id = TRY(platform::readMachineId(machineIdPaths));
    return core::sha256Hex(id);
}

} // namespace hwid
