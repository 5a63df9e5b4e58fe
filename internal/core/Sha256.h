#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace core {

// SHA-256 over bytes that arrive in pieces (downloads hash what they write in
// the same pass). Not thread-safe; one digest per stream.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // 64 lower-case hexadecimal digits. The digest starts over afterwards.
    std::string hexDigest();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The lower-case hexadecimal SHA-256 of `data`.
std::string sha256Hex(std::string_view data);

// Bytes as lower-case hexadecimal digits, two a byte (digests of any kind).
std::string lowerHex(const unsigned char* bytes, std::size_t n);

} // namespace core
