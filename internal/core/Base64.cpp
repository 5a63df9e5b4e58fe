/*
 * Converts between bytes and padded Base64 text with OpenSSL's block functions. Encoding sizes the
 * string first and lets OpenSSL write straight into it; decoding checks the text strictly
 * beforehand and afterwards cuts the bytes that padding stood for.
 */
#include "internal/core/Base64.h"

#include <openssl/evp.h>

namespace core {

void base64Append(std::string& out, std::span<const std::uint8_t> bytes)
{
    auto start = out.size();
    // Each started group of three bytes gives four characters, and EVP_EncodeBlock adds a NUL: 4
    // bytes need 8 + 1, and the resize below drops the NUL.
    out.resize(start + 4 * ((bytes.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(start + static_cast<std::size_t>(n));
}

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    base64Append(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return out;
}

Result<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return fail("base64: length is not a multiple of 4");
    auto isAlpha = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // An = before the final padding fails here too.
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        if (!isAlpha(text[i]))
            return fail("base64: illegal character at offset " + std::to_string(i));
    }
    // EVP_DecodeBlock would skip white space and count padding as zero bytes.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
        static_cast<int>(text.size()));
    if (n < 0)
        return fail("base64: malformed input");
    // "TQ==" decodes to 3 bytes with pad 2, which leaves the single byte "M".
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

} // namespace core
