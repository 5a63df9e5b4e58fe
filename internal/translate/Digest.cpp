#include "internal/translate/Digest.h"

#include <openssl/evp.h>

namespace translate {

namespace {
std::string digestHex(const EVP_MD* md, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (unsigned int i = 0; i < n; ++i) {
        s.push_back(hex[out[i] >> 4]);
        s.push_back(hex[out[i] & 15]);
    }
    return s;
}
}

std::string md5Hex(std::string_view data) { return digestHex(EVP_md5(), data); }

} // namespace translate
