#include "internal/textfix/LegacyEncoding.h"

#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include "internal/core/Utf8.h"

namespace textfix {

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open(const char* name)
{
    // windows-1252 opens with U_AMBIGUOUS_ALIAS_WARNING: only a failure counts.
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // The default callback writes a substitute byte (0x1A) for an unmappable
    // character; stopping is what lets the caller see the loss.
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return c;
}

// A converter keeps conversion state, so each thread has its own.
UConverter* converterFor(CodePage codePage)
{
    thread_local Converter cp1252 = open("windows-1252");
    thread_local Converter gb18030 = open("gb18030");
    return codePage == CodePage::Windows1252 ? cp1252.get() : gb18030.get();
}

} // namespace

std::optional<std::string> encodeLegacy(std::string_view text, CodePage codePage)
{
    if (!core::utf8::valid(text))
        return std::nullopt;
    UConverter* conv = converterFor(codePage);
    if (!conv)
        return std::nullopt;
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out(UCNV_GET_MAX_BYTES_FOR_STRING(u.length(), ucnv_getMaxCharSize(conv)), '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), u.getBuffer(), u.length(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace textfix
