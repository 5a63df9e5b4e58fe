/*
 * Opens script files, or reads them whole, through the core file helpers.
 */
#include "internal/speechscript/FileAccess.h"

#include "internal/core/Files.h"

namespace speechscript {

core::Result<int> openForReading(const std::filesystem::path& path)
{
    return core::openRegularFile(path, SIZE_MAX);
}

core::Result<std::string> readFileCapped(const std::filesystem::path& path, std::size_t maxBytes,
    const core::Error& tooLarge, const std::stop_token& stop)
{
    auto bytes = core::readRegularFile(path, maxBytes, true, nullptr, stop);
    if (!bytes) {
        const auto* why = bytes.error().detail<core::NotReadable>();
        // Only the refusal for size is replaced by the caller's error; other failures,
        // cancellation included, pass through unchanged.
        if (why && why->why == core::NotReadable::Why::TooLarge)
            return std::unexpected(tooLarge);
    }
    return bytes;
}

} // namespace speechscript
