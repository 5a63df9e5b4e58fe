/*
 * Serves files from a table held in memory. ReadEmbedded cleans the requested name, cuts it down
 * to its last path element, compares that exactly with each entry and copies the bytes out.
 */
#include "configs/Embedded.h"

#include <cstddef>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace configs {

namespace detail {
struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
// The length is not known here, so the array must end with an entry whose name is null; both loops
// stop only there.
extern const EmbeddedFile embeddedFiles[];
}

namespace {

// The last element of a slash-separated path, the way path.Base reads it:
// "" gives ".", a name of only slashes gives "/".
std::string baseName(std::string path)
{
    if (path.empty())
        return ".";
    // The size check spares the last slash: "a/b//" becomes "a/b", but "///" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/")
        return path;
    if (auto slash = path.rfind('/'); slash != std::string::npos)
        path.erase(0, slash + 1);
    return path.empty() ? "." : path;
}

} // namespace

core::Result<std::string> ReadEmbedded(std::string_view name)
{
    std::string cleaned(core::trimSpace(name));
    for (char& c : cleaned) {
        if (c == '\\')
            c = '/';
    }
    std::string base = baseName(std::move(cleaned));
    if (base == ".")
        return core::fail(core::sprintf("invalid embedded config name: %q", name));
    for (const auto* f = detail::embeddedFiles; f->name; ++f) {
        if (base == f->name)
            return std::string(reinterpret_cast<const char*>(f->data), f->size);
    }
    return core::fail(core::wrap(core::sprintf("read embedded %q", base), ErrEmbeddedNotFound));
}

std::vector<std::string> EmbeddedNames()
{
    std::vector<std::string> out;
    for (const auto* f = detail::embeddedFiles; f->name; ++f)
        out.emplace_back(f->name);
    // The names come out in table order and nothing sorts them here, so the table itself has to be
    // sorted.
    return out;
}

} // namespace configs
