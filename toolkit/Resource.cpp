#include "toolkit/Resource.h"

#include "internal/core/Files.h"

namespace toolkit {

ResourcePtr makeResource(std::string name, std::string bytes)
{
    return std::make_shared<const Resource>(Resource { std::move(name), std::make_shared<const std::string>(std::move(bytes)) });
}

core::Result<ResourcePtr> loadResourceFromPath(const std::filesystem::path& path)
{
    auto data = TRY(core::readFile(path));
    return makeResource(path.filename().string(), std::move(data));
}

} // namespace toolkit
