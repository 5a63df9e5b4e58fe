#include "toolkit/Resource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "internal/core/Files.h"

namespace toolkit {

namespace {

struct Mapping {
    void* addr = MAP_FAILED;
    size_t length = 0;
    ~Mapping()
    {
        if (addr != MAP_FAILED)
            munmap(addr, length);
    }
};

constexpr uintmax_t kMapFrom = 1u << 20;

} // namespace

ResourcePtr makeResource(std::string name, std::string bytes)
{
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    std::string_view view(*owned);
    return std::make_shared<const Resource>(Resource { std::move(name), std::move(owned), view });
}

core::Result<ResourcePtr> loadResourceFromPath(const std::filesystem::path& path)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size >= kMapFrom) {
        // Font files are replaced by renaming a new file into place, which
        // leaves this mapping on the old one intact.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            auto m = std::make_shared<Mapping>();
            m->length = size_t(size);
            m->addr = mmap(nullptr, m->length, PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
            if (m->addr != MAP_FAILED) {
                std::string_view view(static_cast<const char*>(m->addr), m->length);
                return std::make_shared<const Resource>(Resource { path.filename().string(), std::move(m), view });
            }
        }
    }
    auto data = TRY(core::readFile(path));
    return makeResource(path.filename().string(), std::move(data));
}

} // namespace toolkit
