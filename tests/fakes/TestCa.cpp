/*
 * Builds a throwaway P-256 certificate that signs itself and hands it out as PEM text. Key and
 * certificate are filled in memory through OpenSSL, extended, signed, then written to memory BIOs
 * and copied into strings. Later steps rest on earlier ones: the public key goes in before the
 * extensions, and the signature comes after every field. testCertificate keeps one result for the
 * whole process.
 */
#include "tests/fakes/TestCa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>

namespace fakes {

namespace {

// The free function is a template argument, so the deleter holds no data. It must return void,
// which is why BIO uses BIO_free_all and not BIO_free.
template<class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// The certificate stands as both issuer and subject in the context, and "hash" reads its public
// key from there. X509_add_ext stores a copy, so the extension is freed here either way.
bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

std::string drain(BIO* bio)
{
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // Copies the bytes, because the memory still belongs to the BIO.
    return std::string(data, static_cast<std::size_t>(n));
}

} // namespace

core::Result<TestCertificate> generateTestCertificate(std::string_view commonName, std::string_view subjectAltNames)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert)
        return core::fail("test certificate: key generation failed");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so 0xFF becomes 0x7F and the serial fits 16 bytes as a positive DER
    // integer.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Counted from now, not from notBefore, so the whole window is 25 hours.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    std::string cn(commonName);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature")
        || !addExtension(cert.get(), NID_subject_alt_name, std::string(subjectAltNames).c_str())
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash"))
        return core::fail("test certificate: extension failed");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return core::fail("test certificate: signing failed");

    TestCertificate out;
    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(certBio.get(), cert.get())
        || !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return core::fail("test certificate: PEM encoding failed");
    out.certPem = drain(certBio.get());
    out.keyPem = drain(keyBio.get());
    return out;
}

const TestCertificate& testCertificate()
{
    static const TestCertificate cert = MUST(generateTestCertificate());
    return cert;
}

} // namespace fakes
