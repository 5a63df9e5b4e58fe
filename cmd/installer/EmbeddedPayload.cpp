#include "cmd/installer/EmbeddedPayload.h"

// Set by the assembler file that carries the archive (payload.S.in).
extern "C" const std::uint8_t st_installer_payload_begin[];
extern "C" const std::uint8_t st_installer_payload_end[];

namespace installer {

installation::PayloadBytes embeddedPayload()
{
    return { st_installer_payload_begin, static_cast<std::size_t>(st_installer_payload_end - st_installer_payload_begin) };
}

} // namespace installer
