#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/core/Result.h"

typedef struct x509_store_st X509_STORE;

namespace net {

// The certificates a client configuration trusts, parsed once into an
// OpenSSL store that every connection of that configuration shares: reading
// and parsing the system bundle costs far more than a TLS handshake.
class TrustStore {
public:
    // The system's bundle (`bundlePath`, or OpenSSL's default file and
    // folder when empty) plus `extraPem`. A system bundle that cannot be
    // read leaves only the folder and the extra certificates; extra PEM that
    // does not parse is an error.
    static core::Result<std::shared_ptr<const TrustStore>> load(std::string_view extraPem, const std::string& bundlePath = {},
        bool partialChain = false);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The shared store; callers take their own reference
    // (SSL_CTX_set1_cert_store), which keeps it alive past this object.
    X509_STORE* store() const { return m_store; }

private:
    TrustStore() = default;
    X509_STORE* m_store = nullptr;
};

} // namespace net
