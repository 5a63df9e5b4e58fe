/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes digests as hexadecimal. Impl owns
 * one context that is kept ready for input: the constructor starts it, update feeds it, and
 * hexDigest finishes it and starts it again, so one object can hash several streams in turn.
 */
#include "internal/core/Sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace core {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
    void reset()
    {
        // Only an allocation failure inside OpenSSL makes these fail.
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
            std::fputs("sha256: digest initialisation failed\n", stderr);
            std::abort();
        }
    }
};

Sha256::Sha256()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->reset();
}

// Defaulted here, where Impl is complete, because unique_ptr needs that to delete it.
Sha256::~Sha256() = default;
// A moved-from object has no Impl and may only be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes)
{
    if (!bytes.empty())
        EVP_DigestUpdate(m_impl->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hexDigest()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(m_impl->ctx, out, &n);
    m_impl->reset();
    return lowerHex(out, n);
}

std::string lowerHex(const unsigned char* bytes, std::size_t n)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: 0xA7 becomes "a7".
        s.push_back(hex[bytes[i] >> 4]);
        s.push_back(hex[bytes[i] & 15]);
    }
    return s;
}

std::string sha256Hex(std::string_view data)
{
    Sha256 h;
    h.update(data);
    return h.hexDigest();
}

} // namespace core
