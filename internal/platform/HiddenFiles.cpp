#include "internal/platform/HiddenFiles.h"

#include <string>
#include <string_view>

#include "internal/core/Files.h"

namespace platform {

namespace {

bool listed(std::string_view list, std::string_view name)
{
    while (!list.empty()) {
        auto nl = list.find('\n');
        auto line = list.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == name)
            return true;
        if (nl == std::string_view::npos)
            break;
        list.remove_prefix(nl + 1);
    }
    return false;
}

// The list's text; empty when there is none yet.
core::Result<std::string> readList(const fs::path& listFile)
{
    auto text = core::readRegularFile(listFile, core::MaxSettingsFileBytes);
    if (!text && text.error().is(core::ErrNotExist))
        return std::string();
    return text;
}

} // namespace

bool isListedHidden(const fs::path& file)
{
    auto text = readList(file.parent_path() / ".hidden");
    return text && listed(*text, file.filename().string());
}

core::Result<bool> listHidden(const fs::path& file)
{
    const fs::path listFile = file.parent_path() / ".hidden";
    const std::string name = file.filename().string();
    if (name.empty() || name.find('\n') != std::string::npos)
        return core::fail("cannot list \"" + file.string() + "\" as hidden");
    std::string text = TRY(readList(listFile));
    if (listed(text, name))
        return false;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += name;
    text += '\n';
    // Never a list its reader would refuse.
    if (text.size() > core::MaxSettingsFileBytes)
        return core::fail("cannot list \"" + file.string() + "\" as hidden: " + listFile.string() + " is full");
    std::error_code ec;
    auto mode = fs::status(listFile, ec).permissions();
    if (ec || mode == fs::perms::unknown)
        mode = fs::perms(0644);
    TRY(core::writeFileAtomic(listFile, text, mode & fs::perms::mask, fs::perms(0755)));
    return true;
}

} // namespace platform
