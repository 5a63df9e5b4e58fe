/*
 * Hashes bytes with OpenSSL and returns the digest as lower-case hex.
 */
#include "internal/translate/Digest.h"

#include <openssl/evp.h>

#include "internal/core/Sha256.h"

namespace translate {

namespace {
std::string digestHex(const EVP_MD* md, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A failed digest yields an empty string, which callers must not take for a hash.
    if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1)
        return {};
    return core::lowerHex(out, n);
}
}

std::string md5Hex(std::string_view data) { return digestHex(EVP_md5(), data); }

} // namespace translate
