#pragma once

#include <string>

namespace ui {

// The language the speaker talks in, as the source-language choice holds
// it. Read from any thread (recognition sessions ask for every result).
class SpeakerLanguage {
public:
    virtual ~SpeakerLanguage() = default;
    virtual std::string speakerLanguage() const = 0;
};

} // namespace ui
