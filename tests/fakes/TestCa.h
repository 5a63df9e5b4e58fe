#pragma once

#include <string>
#include <string_view>

#include "internal/core/Result.h"

namespace fakes {

// A P-256 certificate that is its own certificate authority (CA:TRUE,
// keyCertSign) and also the fake servers' certificate: it names localhost and
// 127.0.0.1 and is valid from an hour ago for one day. Clients trust it by
// taking certPem as their extra CA.
struct TestCertificate {
    std::string certPem;
    std::string keyPem;
};

// `subjectAltNames` in OpenSSL's configuration syntax; other names than the
// default make certificates for host-name mismatch tests.
core::Result<TestCertificate> generateTestCertificate(std::string_view commonName = "simulTalk test CA",
    std::string_view subjectAltNames = "DNS:localhost,IP:127.0.0.1");

// The process's test certificate, made on first use.
const TestCertificate& testCertificate();

} // namespace fakes
