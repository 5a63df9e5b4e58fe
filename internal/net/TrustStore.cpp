#include "internal/net/TrustStore.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace net {

namespace {

// Whether a folder holds certificates under their subject-hash names, so a
// lookup reads only the one file a handshake needs.
bool hasHashedCertificates(const char* dir)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir ? dir : "", ec)) {
        std::string n = e.path().filename().string();
        if (n.size() == 10 && n[8] == '.' && std::isdigit(static_cast<unsigned char>(n[9]))
            && n.find_first_not_of("0123456789abcdef") == 8)
            return true;
    }
    return false;
}

std::string sslErrorText()
{
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return "no certificate found";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

} // namespace

TrustStore::~TrustStore() { X509_STORE_free(m_store); }

core::Result<std::shared_ptr<const TrustStore>> TrustStore::load(std::string_view extraPem, const std::string& bundlePath,
    bool partialChain)
{
    std::shared_ptr<TrustStore> t(new TrustStore());
    t->m_store = X509_STORE_new();
    if (!t->m_store)
        return core::fail("trust store: out of memory");
    // OpenSSL's own certificate-folder variable, read as OpenSSL itself
    // would: it belongs to the library, not to the program's settings.
    const char* dirEnv = std::getenv(X509_get_default_cert_dir_env());
    const char* dir = dirEnv && *dirEnv ? dirEnv : X509_get_default_cert_dir();
    if (hasHashedCertificates(dir)) {
        // The system's certificates as a hashed folder: each handshake reads
        // the issuer it needs, nothing is parsed up front.
        X509_STORE_load_path(t->m_store, dir);
    } else if (bundlePath.empty()) {
        X509_STORE_set_default_paths(t->m_store);
    } else {
        X509_STORE_load_file(t->m_store, bundlePath.c_str());
    }
    ERR_clear_error();
    if (!extraPem.empty()) {
        BIO* bio = BIO_new_mem_buf(extraPem.data(), int(extraPem.size()));
        int added = 0;
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(t->m_store, cert);
            X509_free(cert);
            ++added;
        }
        BIO_free(bio);
        // Reading stops at the end of the input with a "no start line" error.
        ERR_clear_error();
        if (added == 0)
            return core::fail("trust store: extra CA certificate: " + sslErrorText());
    }
    if (partialChain)
        X509_STORE_set_flags(t->m_store, X509_V_FLAG_PARTIAL_CHAIN);
    return std::shared_ptr<const TrustStore>(std::move(t));
}

} // namespace net
