/*
 * Builds shared resources whose byte view points into storage they own. Large files are mapped.
 * When measuring, opening or mapping fails, loading falls through to a plain read, so a caller
 * only sees the error of that read.
 */
#include "toolkit/Resource.h"
#include "toolkit/MappedResource.h"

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
        // A failed mmap leaves MAP_FAILED here, which must not reach munmap.
        if (addr != MAP_FAILED)
            munmap(addr, length);
    }
};

constexpr uintmax_t kResourceMapFrom = 1u << 20;

} // namespace

ResourcePtr mapResource(int fd, std::size_t length, std::string name)
{
    auto m = std::make_shared<Mapping>();
    m->length = length;
    m->addr = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m->addr == MAP_FAILED)
        return nullptr;
    // Taken before m is moved into the resource, whose owner keeps the pages mapped after the
    // caller closes fd.
    std::string_view view(static_cast<const char*>(m->addr), m->length);
    return std::make_shared<const Resource>(Resource { std::move(name), std::move(m), view });
}

ResourcePtr makeResource(std::string name, std::string bytes)
{
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    // Views the string in its final heap place: moving the shared_ptr below does not move the
    // characters, even of a short string.
    std::string_view view(*owned);
    return std::make_shared<const Resource>(Resource { std::move(name), std::move(owned), view });
}

core::Result<ResourcePtr> loadResourceFromPath(const std::filesystem::path& path)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size >= kResourceMapFrom) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            auto res = mapResource(fd, size_t(size), path.filename().string());
            ::close(fd);
            if (res)
                return res;
        }
    }
    auto data = TRY(core::readFile(path));
    return makeResource(path.filename().string(), std::move(data));
}

} // namespace toolkit
