#include "configs/Embedded.h"

#include <cstddef>

namespace configs {

namespace detail {
struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
extern const EmbeddedFile embeddedFiles[];
}

core::Result<std::string> ReadEmbedded(std::string_view name)
{
    for (const auto* f = detail::embeddedFiles; f->name; ++f) {
        if (name == f->name)
            return std::string(reinterpret_cast<const char*>(f->data), f->size);
    }
    return core::fail(core::wrap(name, ErrEmbeddedNotFound));
}

std::vector<std::string> EmbeddedNames()
{
    std::vector<std::string> out;
    for (const auto* f = detail::embeddedFiles; f->name; ++f)
        out.emplace_back(f->name);
    return out;
}

} // namespace configs
