#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/ui/translation/TranslationSeams.h"

// The recent output of the live pipeline, kept so that the operator can pick
// a sentence in the meeting AI console and correct it: the last recognised
// sentences and the last translations per target language. Nothing of it is
// stored; every run starts empty. Any thread: one lock guards everything,
// no call goes out while it is held, and readers get copies.
namespace ui {

struct MeetingAIRecognized {
    std::string Text;
    std::string Lang;
    core::TimePoint At;

    bool operator==(const MeetingAIRecognized&) const = default;
};

struct MeetingAITranslation {
    std::string Source;
    std::string Translated;
    std::string SourceLang;
    std::string TargetLang;
    core::TimePoint At;

    bool operator==(const MeetingAITranslation&) const = default;
};

class MeetingAIHistory final : public TranslationHistoryPort {
public:
    static constexpr std::size_t maxEntries = 20;

    explicit MeetingAIHistory(core::Clock& clock)
        : m_clock(clock)
    {
    }

    void addRecognized(std::string_view language, std::string_view text);
    void addTranslation(std::string_view sourceLang, std::string_view targetLang, std::string_view source,
        std::string_view translated) override;

    std::uint64_t Version() const;
    // Newest first.
    std::vector<MeetingAIRecognized> recognized() const;
    // Newest first; a label and a code of one language read the same list.
    std::vector<MeetingAITranslation> translations(std::string_view targetLang) const;

private:
    core::Clock& m_clock;
    mutable std::mutex m_mu;
    std::uint64_t m_version = 0;
    std::vector<MeetingAIRecognized> m_recognized;                       // oldest first
    std::map<std::string, std::vector<MeetingAITranslation>> m_translated; // by normalizedLangKey
};

} // namespace ui
