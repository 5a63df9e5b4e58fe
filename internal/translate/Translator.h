#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/core/Context.h"
#include "internal/core/Result.h"

namespace translate {

// A translation provider. Languages may be labels (英语), codes (en) or any
// form NormalizeLanguage accepts. The context carries the caller's deadline
// and, optionally, the sentence glossary (WithSentenceGlossary). One
// translator serves every per-target task of a request at once, so every
// implementation accepts concurrent calls.
//
// Failed calls return plain error texts that callers classify by lower-cased
// substrings: "context canceled", "deadline exceeded" or "timeout", and
// "status=NNN" for HTTP failures.
class Translator {
public:
    virtual ~Translator() = default;
    virtual std::string Name() const = 0;
    virtual core::Result<std::string> Translate(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text) = 0;
};

// Receives the whole translation accumulated so far, each time it grows.
using ChunkCallback = std::function<void(const std::string& accumulated)>;

class StreamTranslator : public virtual Translator {
public:
    virtual core::Result<std::string> TranslateStream(const core::Context& ctx, std::string_view sourceLang,
        std::string_view targetLang, std::string_view text, ChunkCallback onChunk) = 0;
};

// Optional capabilities, found on the current translator with dynamic_cast.
class PreviousTranslationSetter {
public:
    virtual ~PreviousTranslationSetter() = default;
    virtual void SetPreviousTranslation(std::string_view sourceText, std::string_view translatedText) = 0;
};

class PreviousTranslationSetterByLang {
public:
    virtual ~PreviousTranslationSetterByLang() = default;
    virtual void SetPreviousTranslationByLang(std::string_view sourceLang, std::string_view targetLang,
        std::string_view sourceText, std::string_view translatedText) = 0;
};

class DomainHintSetter {
public:
    virtual ~DomainHintSetter() = default;
    virtual void SetDomainHint(std::string_view hint) = 0;
};

} // namespace translate
