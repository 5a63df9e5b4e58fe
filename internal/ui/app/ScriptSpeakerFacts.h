#pragma once

#include <string>
#include <vector>

// Script mode as the subtitle windows ask it: whether it is on (its own
// hide-speaker switch counts only then) and the languages it speaks (more
// than one gives the speaker window the "__speaker__" key). Any thread.
namespace ui {

class ScriptSpeakerFacts {
public:
    virtual ~ScriptSpeakerFacts() = default;
    virtual bool scriptModeOn() const = 0;
    virtual std::vector<std::string> spokenLanguages() const = 0;
};

} // namespace ui
