#include "internal/platform/HiddenFiles.h"

#include <string>
#include <string_view>

#include "internal/core/Files.h"
#include "internal/core/UserFile.h"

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
    std::error_code ec;
    auto mode = fs::status(listFile, ec).permissions();
    if (ec || mode == fs::perms::unknown)
        mode = fs::perms(0644);
    // The file managers' list is the user's: read bounded, written whole
    // through a link kept in its place, never over a list that does not
    // read, and with only this name added to what it holds at the write.
    core::UserFile list({ .path = listFile, .maxBytes = core::MaxSettingsFileBytes,
        .whenUnread = core::WhenUnread::KeepInPlace, .fileMode = mode & fs::perms::mask, .dirMode = fs::perms(0755) });
    std::string text;
    auto take = [&](std::string t) -> core::Result<> {
        text = std::move(t);
        return {};
    };
    if (list.read(take) == core::UserFile::Found::Unread)
        return core::fail("cannot list \"" + file.string() + "\" as hidden: " + list.unread()->cause);
    if (listed(text, name))
        return false;
    TRY(list.write(
        [&]() -> core::Result<std::string> {
            std::string out = text;
            if (listed(out, name))
                return out;
            if (!out.empty() && out.back() != '\n')
                out += '\n';
            out += name;
            out += '\n';
            // Never a list its reader would refuse.
            if (out.size() > core::MaxSettingsFileBytes)
                return core::fail("cannot list \"" + file.string() + "\" as hidden: " + listFile.string() + " is full");
            return out;
        },
        [&](std::string t) -> core::Result<core::UserFile::Take> {
            TRY(take(std::move(t)));
            return core::UserFile::Take::Merged;
        }));
    return true;
}

} // namespace platform
