/*
 * Compresses a whole buffer in a single zlib call and returns it as one gzip stream.
 */
#include "tests/fakes/Gzip.h"

#include <zlib.h>

namespace fakes {

std::string gzip(std::string_view data, int level)
{
    z_stream z {};
    // 15 + 16: the largest window with a gzip header and trailer.
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that one Z_FINISH call can write everything; the unused tail is
    // cut off below.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace fakes
