#include "internal/ui/script/ScriptStateFile.h"

#include "internal/core/Files.h"

namespace ui {

namespace fs = std::filesystem;

core::Result<std::string> ScriptStateFile::read() const
{
    return core::readRegularFile(m_path, std::size_t(512) << 20);
}

bool ScriptStateFile::write(const std::optional<std::string>& text) const
{
    if (!text) {
        std::error_code ec;
        fs::remove(m_path, ec);
        return true;
    }
    return core::writeFileAtomic(m_path, *text, fs::perms(0600), fs::perms(0700)).has_value();
}

} // namespace ui
