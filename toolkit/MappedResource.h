#pragma once

#include <cstddef>
#include <string>

#include "toolkit/Resource.h"

namespace toolkit {

// The first `length` bytes of an open file, mapped read-only and held by the
// resource; null when the mapping fails (errno says why). The caller may
// close `fd` at once. A file replaced by renaming a new one into place
// leaves the mapping on the old one intact.
ResourcePtr mapResource(int fd, std::size_t length, std::string name);

} // namespace toolkit
