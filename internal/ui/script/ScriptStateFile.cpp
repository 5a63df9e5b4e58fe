/*
 * Reads and replaces the saved script state on disk, with one size limit for both directions, so a
 * text that was written is not too large to read back; writing no text removes the file.
 */
#include "internal/ui/script/ScriptStateFile.h"

#include "internal/core/Files.h"

namespace ui {

namespace fs = std::filesystem;

core::Result<std::string> ScriptStateFile::read() const
{
    return core::readRegularFile(m_path, MaxScriptStateBytes);
}

core::Result<> ScriptStateFile::write(const std::optional<std::string>& text) const
{
    if (!text) {
        std::error_code ec;
        // A file that is already gone leaves ec clear, so removing it again succeeds.
        fs::remove(m_path, ec);
        if (ec)
            return core::fail("remove " + m_path.string() + ": " + ec.message());
        return {};
    }
    // What the reader would refuse is never written: the old file stays.
    if (text->size() > MaxScriptStateBytes)
        return std::unexpected(ErrScriptStateTooLarge);
    return core::writeFileAtomic(core::writeTarget(m_path), *text, fs::perms(0600), fs::perms(0700));
}

} // namespace ui
