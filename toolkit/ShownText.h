#pragma once

#include <string>

namespace toolkit {

// An object that shows text as painted pixels (a pre-rendered line image)
// says which text, so the test driver can read what a window shows.
class ShownText {
public:
    virtual ~ShownText() = default;
    // Empty when it shows nothing readable.
    virtual std::string shownText() const = 0;
};

} // namespace toolkit
