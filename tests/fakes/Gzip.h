#pragma once

#include <string>
#include <string_view>

namespace fakes {

// `data` as a gzip member, the way the web service stores its blobs; the
// fastest level unless a test wants the default one.
std::string gzip(std::string_view data, int level = 1);

} // namespace fakes
